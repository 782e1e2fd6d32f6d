"""The tray icon on a panel that speaks StatusNotifierItem: the real program under Xvfb with a
session bus of its own and a stand-in of the panel's watcher (sni_watcher.py), driven over D-Bus as
a panel drives it.

    test_tray_item.py PROGRAM CASE"""

import sys

from harness import Session, run_case, wait_for
from helpers import (ITEM, ITEM_PATH, check, click_entry, hide_main_by_close_request,
                    item_properties, main_visible, menu_entries, registered_item)

CHECK_MARK_BLUE = (53, 174, 255)
CHECK_MARK_OUTLINE = (8, 28, 52)


def mixes_of_the_two_tones(colours):
    """The icon's opaque colours are its blue, its outline and mixes of the two where they meet:
    in ARGB order no channel falls outside the two."""
    between = all(min(b, o) <= c <= max(b, o) for colour in colours
                  for c, b, o in zip(colour, CHECK_MARK_BLUE, CHECK_MARK_OUTLINE))
    return between and {CHECK_MARK_BLUE, CHECK_MARK_OUTLINE} <= colours


def wait_for_main_in_front(session, after):
    wait_for(f"the main window after {after}", lambda: main_visible(session))
    wait_for(f"the main window to take the focus after {after}",
             lambda: session.active_title() == "Nesk")


def opaque_colours(pixmap):
    """The colours of the fully opaque pixels of an ARGB pixmap."""
    width, height, data = pixmap
    check(len(data) == width * height * 4, f"{len(data)} bytes for {width} x {height}")
    return {tuple(data[i + 1:i + 4]) for i in range(0, len(data), 4) if data[i] == 255}


# --- cases ------------------------------------------------------------------------------------


def item_registers_with_its_properties(program):
    """With a watcher on the bus the item registers at start; its properties and its menu are
    what a panel shows."""
    with Session(program, watcher=True) as session:
        service = registered_item(session.watcher)
        values = item_properties(session, service)
        expected = {"Id": "nesk", "Title": "Nesk", "Category": "ApplicationStatus",
                    "Status": "Active", "ItemIsMenu": False}
        for key, value in expected.items():
            check(values.get(key) == value, f"{key} is {values.get(key)!r}, expected {value!r}")
        check(values["ToolTip"][2] == "Nesk", f"tooltip {values['ToolTip']}")
        pixmaps = values["IconPixmap"]
        check([p[:2] for p in pixmaps] == [(32, 32)], f"icon sizes {[p[:2] for p in pixmaps]}")
        check(mixes_of_the_two_tones(opaque_colours(pixmaps[0])),
              f"the icon's opaque colours are {opaque_colours(pixmaps[0])}")
        entries = menu_entries(session, service, values["Menu"])
        check([label for _, label in entries] == ["Show", "Quit"], f"menu {entries}")


def activate_and_show_bring_main_forward(program):
    """A left click on the panel's icon (Activate) and the menu's Show each bring the hidden main
    window forward; the panel's own request for the menu (ContextMenu) opens it."""
    with Session(program, watcher=True) as session:
        service = registered_item(session.watcher)
        menu_path = item_properties(session, service)["Menu"]

        hide_main_by_close_request(session)
        session.bus_call(service, ITEM_PATH, ITEM, "Activate", "(ii)", (10, 10))
        wait_for_main_in_front(session, "Activate")

        hide_main_by_close_request(session)
        click_entry(session, service, menu_path, "Show")
        wait_for_main_in_front(session, "Show")

        known = session.visible_program_windows()
        session.bus_call(service, ITEM_PATH, ITEM, "ContextMenu", "(ii)", (600, 500))
        x, y, _, _ = session.geometry(session.new_popup(known))
        check((x, y) == (600, 500), f"the menu opened at {(x, y)}, not at the point asked")


def quit_ends_the_program(program):
    """The menu's Quit ends the program with exit code 0."""
    with Session(program, watcher=True) as session:
        service = registered_item(session.watcher)
        click_entry(session, service, item_properties(session, service)["Menu"], "Quit")
        code = session.wait_for_exit()
        check(code == 0, f"exit code {code}")


def later_watcher_takes_the_item(program):
    """Without a watcher the XEmbed icon sits in the tray host; a watcher that comes later gets
    the item and the XEmbed icon goes; when it goes the XEmbed icon comes back, and a watcher
    started again (a panel restarted) gets the item again."""
    with Session(program, tray=True, bus=True) as session:
        session.tray_icon_centre()
        first = session.start_watcher()
        service = registered_item(first)
        wait_for("the XEmbed icon to leave the tray host",
                 lambda: not session.embedded_tray_icon())
        check(item_properties(session, service)["Title"] == "Nesk", "the item does not answer")

        first.stop()
        session.tray_icon_centre()
        again = session.start_watcher()
        registered_item(again)
        wait_for("the XEmbed icon to leave the tray host again",
                 lambda: not session.embedded_tray_icon())


if __name__ == "__main__":
    run_case([item_registers_with_its_properties, activate_and_show_bring_main_forward,
              quit_ends_the_program, later_watcher_takes_the_item], sys.argv)
