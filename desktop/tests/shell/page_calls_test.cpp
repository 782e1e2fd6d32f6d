// The page-call road of the GTK shell without a display: origin checks, message decoding and
// the answers for shell commands, subscriptions and the dispatcher.
#include <gtest/gtest.h>

#include <set>

#include "shell/headless.h"
#include "shell/page_calls.h"

namespace nesk::shell {
namespace {

TEST(PrivateOrigin, OnlyDocumentsOfExactlyTheOwnOriginQualify) {
    const std::pair<std::string_view, bool> cases[] = {
        {"nesk://localhost/renderer/index.html", true},
        {"nesk://localhost/", true},
        {"nesk://localhost", false},
        {"nesk://localhost.example/", false},
        {"nesk://localhost:8080/", false},
        {"nesk://localhost@example/", false},
        {"nesk://other/renderer/index.html", false},
        {"https://localhost/renderer/index.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (auto [uri, expected] : cases)
        EXPECT_EQ(is_private_origin(uri), expected) << uri;
    EXPECT_TRUE(is_private_origin(private_uri("picker/index.html")));
}

TEST(Base64, DecodesCanonicalTextAndRefusesEverythingElse) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"", ""},
        {"AQID", std::string("\x01\x02\x03")},
        {"AQI=", std::string("\x01\x02")},
        {"AQ==", std::string("\x01")},
        {"/+/+", std::string("\xff\xef\xfe")},
        {"AQI", std::nullopt},  // not a multiple of four
        {"A===", std::nullopt}, // too much padding
        {"AQ=I", std::nullopt}, // padding inside
        {"AR==", std::nullopt}, // unused bits set
        {"AQ?=", std::nullopt},
        {"AQ\nI", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        auto decoded = decode_base64(text);
        ASSERT_EQ(decoded.has_value(), expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(*decoded, *expected) << text;
        }
    }
}

TEST(PageCallDecoding, TakesNamePayloadOrBytes) {
    auto with_payload = decode_page_call(R"({"cmd":"write_notes","payload":{"data":[]}})");
    ASSERT_TRUE(with_payload);
    EXPECT_EQ(with_payload->name, "write_notes");
    EXPECT_EQ(std::get<json::Value>(with_payload->payload), json::Value::parse(R"({"data":[]})"));

    auto without_payload = decode_page_call(R"({"cmd":"read_notes"})");
    ASSERT_TRUE(without_payload);
    EXPECT_EQ(std::get<json::Value>(without_payload->payload), json::Value::object());

    auto null_payload = decode_page_call(R"({"cmd":"read_notes","payload":null})");
    ASSERT_TRUE(null_payload);
    EXPECT_TRUE(std::get<json::Value>(null_payload->payload).is_null());

    auto bytes = decode_page_call(R"({"cmd":"write_notes","bytes":"AQID"})");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::get<Bytes>(bytes->payload).data, "\x01\x02\x03");
}

// A text cut inside an emoji reaches the native side with half of its surrogate pair. Refusing
// the call would refuse the whole document that it saves, at this and every later save.
TEST(PageCallDecoding, ReadsALoneSurrogateAsReplacementCharacter) {
    auto call = decode_page_call(
        R"({"cmd":"write_notes","payload":{"data":[{"id":"n1","content":"cut \ud83d"}]}})");
    ASSERT_TRUE(call) << call.error();
    const auto& payload = std::get<json::Value>(call->payload);
    EXPECT_EQ(payload["data"][0]["content"], "cut \xEF\xBF\xBD");
}

// The deepest day the store holds, as read_nesks answers it, goes back in a call of its own.
TEST(PageCallDecoding, TakesTheDeepestStoredDayBack) {
    const std::string day = std::string(json::max_depth, '[') + std::string(json::max_depth, ']');
    ASSERT_TRUE(json::parse(day));
    const std::string message =
        R"({"cmd":"write_nesks","payload":{"data":{"d":)" + day + R"(},"base":{"d":)" + day + "}}}";
    auto call = decode_page_call(message);
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->name, "write_nesks");
    const std::string deeper = std::string(200, '[') + std::string(200, ']');
    EXPECT_FALSE(decode_page_call(R"({"cmd":"x","payload":)" + deeper + "}"));
}

TEST(PageCallDecoding, RefusesMalformedMessages) {
    for (std::string_view message : {"not json", "[]", "{}", R"({"cmd":1})",
                                     R"({"cmd":"x","bytes":5})", R"({"cmd":"x","bytes":"A"})"})
        EXPECT_FALSE(decode_page_call(message)) << message;
}

TEST(Rejection, UnwrapsAJsonStringAndKeepsAnythingElse) {
    EXPECT_EQ(rejection_text(R"("disk \"full\"")"), R"(disk "full")");
    EXPECT_EQ(rejection_text(R"({"code":1})"), R"({"code":1})");
    EXPECT_EQ(rejection_text("not json"), "not json");
}

class PageCallAnswers : public ::testing::Test {
  protected:
    PageAnswer call(std::string name, Payload payload = json::Value::object(),
                    std::string_view label = "main") {
        return answer_page_call({std::move(name), std::move(payload)},
                                {label, subscriptions, allows, dispatch, app});
    }

    Subscriptions subscriptions;
    std::set<std::string, std::less<>> granted = {"plugin:event|listen", "plugin:event|unlisten",
                                                  "plugin:app|version"};
    AccessCheck allows = [this](std::string_view command, std::string_view label) {
        return label != "stranger" && granted.contains(command);
    };
    std::vector<Payload> dispatched;
    CommandHandler dispatch = [this](std::string_view name, const Payload& payload,
                                     App&) -> std::optional<Answer> {
        dispatched.push_back(payload);
        if (name == "read_notes") return Answer{true, "[]"};
        if (name == "write_notes") return Answer{false, R"("disk full")"};
        return std::nullopt;
    };
    HeadlessApp app{"/nonexistent", {"main"}, [](const std::string&) {}};
};

TEST_F(PageCallAnswers, ShellCommandsAreCheckedAgainstTheAccessList) {
    struct Case {
        std::string name;
        std::string_view label;
        std::string error;
    };
    const Case cases[] = {
        {"plugin:window|hide", "main", "Command plugin:window|hide not allowed by ACL"},
        {"plugin:global-shortcut|register", "picker",
         "Command plugin:global-shortcut|register not allowed by ACL"},
        {"plugin:app|version", "stranger", "Command plugin:app|version not allowed by ACL"},
        {"plugin:app|version", "main", "Command plugin:app|version not found"},
    };
    for (const auto& c : cases) {
        auto answer = call(c.name, json::Value::object(), c.label);
        ASSERT_FALSE(answer) << c.name;
        EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_TRUE(dispatched.empty()) << "a shell command reached the dispatcher";
}

TEST_F(PageCallAnswers, OtherNamesGoToTheDispatcherFromAnyWindow) {
    EXPECT_EQ(call("read_notes", json::Value::object(), "stranger"), PageAnswer("[]"));
    EXPECT_EQ(call("write_notes"), PageAnswer(std::unexpected("disk full")));
    EXPECT_EQ(call("no_such_command"),
              PageAnswer(std::unexpected("Command no_such_command not found")));
    call("write_notes", Bytes{"\x01"});
    ASSERT_EQ(dispatched.size(), 4u);
    EXPECT_EQ(std::get<Bytes>(dispatched.back()).data, "\x01");
}

TEST_F(PageCallAnswers, ListenRecordsTheSubscriptionUntilUnlisten) {
    auto subscribed =
        call("plugin:event|listen",
             json::Value::parse(R"({"event":"refresh","target":{"kind":"Any"},"handler":7})"));
    EXPECT_EQ(subscribed, PageAnswer("7"));
    EXPECT_TRUE(subscriptions.any_for("refresh"));
    EXPECT_FALSE(subscriptions.any_for("picker-shown"));

    EXPECT_EQ(
        call("plugin:event|unlisten", json::Value::parse(R"({"event":"refresh","eventId":8})")),
        PageAnswer("null"));
    EXPECT_TRUE(subscriptions.any_for("refresh")) << "another handler's id removed it";
    EXPECT_EQ(
        call("plugin:event|unlisten", json::Value::parse(R"({"event":"refresh","eventId":7})")),
        PageAnswer("null"));
    EXPECT_FALSE(subscriptions.any_for("refresh"));
}

TEST_F(PageCallAnswers, ListenRefusesArgumentsItCannotRecord) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"handler":1})", "event"},
        {R"({"event":"","handler":1})", "event"},
        {R"({"event":"refresh"})", "handler"},
        {R"({"event":"refresh","handler":"1"})", "handler"},
    };
    for (auto [payload, key] : cases) {
        auto answer = call("plugin:event|listen", json::Value::parse(payload));
        ASSERT_FALSE(answer) << payload;
        EXPECT_EQ(answer.error(), "invalid args `" + std::string(key) + "` for command `listen`");
    }
    EXPECT_FALSE(call("plugin:event|listen", Bytes{"x"}));
    EXPECT_FALSE(subscriptions.any_for("refresh"));
}

} // namespace
} // namespace nesk::shell
