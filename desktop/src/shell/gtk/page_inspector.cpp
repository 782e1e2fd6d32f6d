#include "shell/gtk/page_inspector.h"

#include <string>

#include <cairo.h>

#include "platform/event_loop.h"
#include "platform/glib_handles.h"
#include "shell/gtk/window.h"
#include "json/json.h"

namespace nesk::shell {
namespace {

using InspectorAnswer = PageInspector::Answer;

struct DestroySurface {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfaceRef = std::unique_ptr<cairo_surface_t, DestroySurface>;

std::string failure_text(const platform::OwnedError& error, const char* otherwise) {
    return error && error->message ? error->message : otherwise;
}

// JSON.stringify gives undefined for undefined and for functions: those answer null.
std::string wrapped_body(const std::string& body) {
    return "const value = await (async () => {\n" + body +
           "\n})();\n"
           "const text = JSON.stringify(value);\n"
           "return text === undefined ? 'null' : text;";
}

void finish_evaluation(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<InspectorAnswer> done(static_cast<InspectorAnswer*>(data));
    GError* raw = nullptr;
    auto value = platform::adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
    platform::OwnedError error(raw);
    platform::guarded("page evaluation", [&] {
        if (!value) {
            (*done)(std::unexpected(failure_text(error, "the script failed")));
            return;
        }
        platform::OwnedText text(jsc_value_to_string(value.get()));
        (*done)(std::string(text ? text.get() : "null"));
    });
}

} // namespace

void evaluate_in_page(GtkPageWindow& window, const std::string& body, InspectorAnswer done) {
    std::string script = wrapped_body(body);
    auto owned = std::make_unique<InspectorAnswer>(std::move(done));
    // The callback takes the answer back; WebKit calls it once, also when the view goes away.
    webkit_web_view_call_async_javascript_function(
        window.web_view(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
        nullptr, nullptr, finish_evaluation, owned.release());
}

namespace {

struct SnapshotJob {
    std::filesystem::path file;
    InspectorAnswer done;
};

void finish_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotJob> job(static_cast<SnapshotJob*>(data));
    GError* raw = nullptr;
    SurfaceRef surface(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &raw));
    platform::OwnedError error(raw);
    platform::guarded("page snapshot", [&] {
        if (!surface) {
            job->done(std::unexpected(failure_text(error, "no snapshot")));
            return;
        }
        cairo_status_t status = cairo_surface_write_to_png(surface.get(), job->file.c_str());
        if (status != CAIRO_STATUS_SUCCESS) {
            job->done(std::unexpected(job->file.string() + ": " + cairo_status_to_string(status)));
            return;
        }
        job->done(std::string("null"));
    });
}

void snapshot_of(GtkPageWindow& window, const std::filesystem::path& file, InspectorAnswer done) {
    auto job = std::make_unique<SnapshotJob>(SnapshotJob{file, std::move(done)});
    webkit_web_view_get_snapshot(window.web_view(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, finish_snapshot,
                                 job.release());
}

void subscriptions_of(GtkPageWindow& window, InspectorAnswer done) {
    json::Value names = json::Value::array();
    for (auto& name : window.subscriptions().events())
        names.push_back(std::move(name));
    done(json::write(names));
}

class GtkPageInspector final : public PageInspector {
  public:
    explicit GtkPageInspector(PageWindowFinder find) : find_(std::move(find)) {}

    void evaluate(std::string_view label, std::string body, InspectorAnswer done) override {
        on_window(label, std::move(done),
                  [body = std::move(body)](auto& window, InspectorAnswer answer) {
                      evaluate_in_page(window, body, std::move(answer));
                  });
    }

    void snapshot(std::string_view label, std::filesystem::path file,
                  InspectorAnswer done) override {
        on_window(label, std::move(done),
                  [file = std::move(file)](auto& window, InspectorAnswer answer) {
                      snapshot_of(window, file, std::move(answer));
                  });
    }

    void subscriptions(std::string_view label, InspectorAnswer done) override {
        on_window(label, std::move(done), subscriptions_of);
    }

  private:
    using Step = std::function<void(GtkPageWindow&, InspectorAnswer)>;

    // The step on the event-loop thread, with the window that has this label when it gets there.
    void on_window(std::string_view label, InspectorAnswer done, Step step) {
        platform::run_on_loop([this, label = std::string(label), done = std::move(done),
                               step = std::move(step)]() mutable {
            auto window = find_(label);
            if (!window) {
                done(std::unexpected("no open window with the label " + label));
                return;
            }
            step(*window, std::move(done));
        });
    }

    PageWindowFinder find_;
};

} // namespace

std::unique_ptr<PageInspector> make_page_inspector(PageWindowFinder find) {
    return std::make_unique<GtkPageInspector>(std::move(find));
}

} // namespace nesk::shell
