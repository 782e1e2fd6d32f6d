// The activation token that a launcher gets from the compositor for the user's action, minted
// through xdg-activation-v1 for the end-to-end cases: prints it on a line of its own, then keeps
// its connection until standard input ends, since a compositor may forget a token whose client
// has gone.
#include <stdio.h>
#include <string.h>

#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

struct minting {
    struct xdg_activation_v1* activation;
    char token[1024];
    int done;
};

static void on_global(void* data, struct wl_registry* registry, uint32_t name,
                      const char* interface, uint32_t version) {
    (void)version;
    struct minting* minting = data;
    if (strcmp(interface, xdg_activation_v1_interface.name) == 0)
        minting->activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
}

static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static void on_token_done(void* data, struct xdg_activation_token_v1* token, const char* text) {
    (void)token;
    struct minting* minting = data;
    snprintf(minting->token, sizeof minting->token, "%s", text);
    minting->done = 1;
}

int main(void) {
    static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};
    static const struct xdg_activation_token_v1_listener token_listener = {on_token_done};
    struct minting minting = {0};
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "activation-token: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &minting);
    wl_display_roundtrip(display);
    if (!minting.activation) {
        fprintf(stderr, "activation-token: the compositor offers no xdg_activation_v1\n");
        return 1;
    }
    struct xdg_activation_token_v1* token =
        xdg_activation_v1_get_activation_token(minting.activation);
    xdg_activation_token_v1_add_listener(token, &token_listener, &minting);
    xdg_activation_token_v1_commit(token);
    while (!minting.done)
        if (wl_display_dispatch(display) == -1) {
            fprintf(stderr, "activation-token: the display went away\n");
            return 1;
        }
    printf("%s\n", minting.token);
    fflush(stdout);
    while (getchar() != EOF) {
    }
    wl_display_disconnect(display);
    return 0;
}
