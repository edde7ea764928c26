// The watch's side of the phone's post-connect initialisation, against the stand-in phone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PhoneStandIn.h"
#include "platform/foundation/Json.h"
#include "sim/WatchState.h"
#include "sim/program/WatchScript.h"

namespace {

using namespace kavowatch;
using platform::Bytes;
using platform::Value;

// Fixture on top of sim_test::LinkedWatch, which supplies the phone, loop, watch and linked
// members used here. answers() keeps a cursor into phone.messages, so each call returns only what
// arrived since the previous call. Tests rely on that to pair each request with its replies.
class WatchInitTest : public ::testing::Test, protected sim_test::LinkedWatch {
protected:
    // A non-fatal check. A missing link is reported, but the test body still runs.
    WatchInitTest() { EXPECT_TRUE(linked); }

    // One request from the phone on application identifier 1, and time for the answers.
    void request(const Value& message) {
        phone.sendJson(message);
        // Two seconds of loop time let the watch's answers reach phone.messages before answers()
        // reads them.
        loop.advance(2);
    }

    // What the phone got since the last call, as JSON objects.
    std::vector<Value> answers() {
        std::vector<Value> found;
        // seen_ outlives the call, so messages already returned are not returned again. Skipped
        // messages on other identifiers still move the cursor past them.
        for (; seen_ < phone.messages.size(); ++seen_) {
            const Bytes& message = phone.messages[seen_];
            // Only messages whose first byte, masked to its low six bits, gives application
            // identifier 1 count. The bytes after the first are JSON text.
            if (message.empty() || (message[0] & 0x3F) != 1) {
                continue;
            }
            // The identifier alone is not enough. The whole first byte must be 0x41, which is 0x40
            // with identifier 1 in the low bits.
            EXPECT_EQ(message[0], 0x41) << "answers go on the request's route";
            const std::string_view text(reinterpret_cast<const char*>(message.data()) + 1,
                                        message.size() - 1);
            // The parse result is dereferenced directly, so every message on identifier 1 has to
            // be valid JSON text.
            found.push_back(*platform::json::parse(text));
        }
        return found;
    }
    // Reduces answers() to their msgId strings, in order, so a sequence of replies can be compared
    // in one check. An empty string stands in wherever msgId gives no string.
    std::vector<std::string> answerIds() {
        std::vector<std::string> ids;
        for (const Value& answer : answers()) {
            ids.push_back(answer["msgId"].stringValue().value_or(""));
        }
        return ids;
    }
    // The one answer to a request.
    Value answerTo(const Value& message) {
        request(message);
        const std::vector<Value> got = answers();
        // Exactly one reply is expected. If none came, a null Value is returned, so the caller's
        // comparison fails instead of reading an empty vector.
        EXPECT_EQ(got.size(), 1U);
        return got.empty() ? Value() : got.front();
    }

    // Drops and re-forms the link so the test starts on a fresh connection. The last answers()
    // call throws away whatever the watch sent on reconnecting, so later reads see only replies to
    // the test's own requests.
    void reconnect() {
        watch->disconnect();
        loop.advance(2);
        watch->connectToPhone();
        // This ASSERT only leaves reconnect(). The calling test carries on even if the link did
        // not come back within the limit of 5.
        ASSERT_TRUE(watch->waitUntil([&] { return watch->isLinkUp(); }, 5));
        answers();
    }

    // Base classes are constructed before members, so the linked watch already exists when the
    // responder is built from it. Its state() is what tests set up, and its record() is what they
    // inspect afterwards.
    WatchResponder responder{*watch};

private:
    // Index of the first message in phone.messages that answers() has not yet looked at.
    std::size_t seen_ = 0;
};

using Strings = std::vector<std::string>;

TEST_F(WatchInitTest, AFactoryWatchAnswersAWholeSetUpRun) {
    // The padded feature text reappears unchanged inside the status XML below. This shows it is
    // copied verbatim rather than trimmed or read as a boolean.
    responder.state().features.esimActivation = "\n true \n";

    const Value info = answerTo(Value{{"msgId", "mgr_watch_info_req"}});
    // On a factory watch is_initialed_watch is "true". After set-up, the last check of this test
    // reads "false".
    EXPECT_EQ(info, (Value{{"msgId", "mgr_watch_info_res"},
                           {"model_number", "KV-R500"},
                           {"nuvra_version", "R500XXU1AWK3"},
                           {"bt_mac_address", "A0:B1:C2:D3:1A:2B"},
                           {"model_name", "Kavo R5 (1A2B)"},
                           {"sales_code", "XAR"},
                           {"serial", "RKV5A1B2C3D"},
                           {"is_initialed_watch", "true"},
                           {"is_reactivation_lock", "false"},
                           {"profile_count", "1"}}));

    // The host status indication gets one reply. Its type is connect, and its data is device
    // status XML built from the same identity as the info reply above, plus the feature values.
    request(Value{{"msgId", "mgr_host_status_ind"}, {"data", "<HostStatus/>"}});
    const std::vector<Value> status = answers();
    ASSERT_EQ(status.size(), 1U);
    EXPECT_EQ(status[0]["type"], Value("connect"));
    EXPECT_EQ(status[0]["data"],
              Value("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DeviceStatus>\n<device>\n"
                    "<deviceID>A0:B1:C2:D3:1A:2B</deviceID>\n"
                    "<deviceName>Kavo R5 (1A2B)</deviceName>\n"
                    "<devicePlatform>Nuvra</devicePlatform>\n"
                    "<modelNumber>KV-R500</modelNumber>\n<swVersion>R500XXU1AWK3</swVersion>\n"
                    "<salesCode>XAR</salesCode>\n<deviceFeature>\n<voicecall>true</voicecall>\n"
                    "<support.manage.app>true</support.manage.app>\n"
                    "<support.app.update>true</support.app.update>\n"
                    "<support.esim.activation>\n true \n</support.esim.activation>\n"
                    "<support.esim.multiprofile>false</support.esim.multiprofile>\n"
                    "<support.callforward.numbersync>false</support.callforward.numbersync>\n"
                    "</deviceFeature>\n</device>\n</DeviceStatus>"));
    // The phone's XML is recorded exactly as it was sent.
    EXPECT_EQ(responder.record().hostStatusXml, Strings{"<HostStatus/>"});

    // Two list requests yield three messages. After the clocks (faces) list the watch adds
    // mgr_status_exchange_done, which is the afterFaceList order in the status-exchange test
    // below.
    request(Value{{"msgId", "mgr_wapps_list_req"}, {"locale", "en_GB"}});
    request(Value{{"msgId", "mgr_clocks_list_req"}, {"locale", "en_GB"}});
    const std::vector<Value> lists = answers();
    ASSERT_EQ(lists.size(), 3U);
    EXPECT_EQ(lists[0]["msgId"], Value("mgr_wapps_list_res"));
    // Both list replies carry their XML under the key clocklist, the apps list as well as the
    // faces list.
    EXPECT_EQ(lists[0]["clocklist"], Value(responder.state().appsListXml));
    EXPECT_EQ(lists[1]["msgId"], Value("mgr_clocks_list_res"));
    EXPECT_EQ(lists[1]["clocklist"], Value(responder.state().facesListXml));
    EXPECT_EQ(lists[2], (Value{{"msgId", "mgr_status_exchange_done"}}));
    ASSERT_EQ(responder.record().listRequests.size(), 2U);
    // listRequests[1] is the clocks request, and its locale is kept as sent.
    EXPECT_EQ(responder.record().listRequests[1].locale, "en_GB");

    // The extra field a only shows that the whole request object is recorded, as the check below
    // reads it back.
    const Value settings = answerTo(Value{{"msgId", "mgr_sync_init_setting_req"}, {"a", 1}});
    // Every setting goes out as the string "true" or "false", not as a JSON boolean.
    EXPECT_EQ(settings, (Value{{"msgId", "mgr_sync_init_setting_res"},
                               {"noti_onoff", "true"},
                               {"screen_lock", "false"},
                               {"wear_onoff", "true"},
                               {"noti_indicator", "true"},
                               {"Numbersync_onoff", "false"},
                               {"Numbersync_registered", "false"}}));
    EXPECT_EQ(responder.record().settingsRequests.at(0)["a"], Value(1));

    // Each of these four requests is answered with result success, one reply apiece.
    for (const char* msgId : {"mgr_app_user_agreement_req", "mgr_esim_activation_req",
                              "mgr_gps_changed_req", "mgr_setupwizard_eula_finished_req"}) {
        const Value answer = answerTo(Value{{"msgId", msgId}});
        EXPECT_EQ(answer["result"], Value("success")) << msgId;
    }
    // The wps change gets no reply of its own. The answers() call below sees only the apps order
    // reply.
    request(Value{{"msgId", "mgr_wps_changed_req"}, {"on", true}});
    request(Value{{"msgId", "mgr_apps_order_req"}});
    EXPECT_EQ(answers(), (std::vector<Value>{Value{{"msgId", "mgr_apps_order_res"},
                                                   {"data", responder.state().appsOrderXml}}}));
    // Across all the requests above, exactly one consent and one wps change are recorded.
    EXPECT_EQ(responder.record().consents.size(), 1U);
    EXPECT_EQ(responder.record().wpsChanges.size(), 1U);

    // Set up now: the next connection meets a configured watch.
    EXPECT_EQ(responder.state().setup, SetupState::configured);
    EXPECT_EQ(answerTo(Value{{"msgId", "mgr_watch_info_req"}})["is_initialed_watch"],
              Value("false"));
}

TEST_F(WatchInitTest, TheResetTurnsAConfiguredWatchIntoAFactoryOne) {
    WatchState& state = responder.state();
    state.setup = SetupState::configured;
    state.reactivationLock = true;
    // With lockKey set, the info reply names its lock field is_reactivation_locked, and the field
    // is_reactivation_lock is absent.
    state.lockKey = "is_reactivation_locked";
    state.settings.screenLock = "true";
    // The questions after the reset go on the same link.
    state.resetDropsLinkAfter.reset();

    const Value before = answerTo(Value{{"msgId", "mgr_watch_info_req"}});
    EXPECT_EQ(before["is_initialed_watch"], Value("false"));
    EXPECT_EQ(before["is_reactivation_locked"], Value("true"));
    EXPECT_EQ(before.find("is_reactivation_lock"), nullptr);

    // The reset request gets no reply. It is only counted in resets.
    request(Value{{"msgId", "mgr_reset_device_req"}});
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(responder.record().resets, 1);

    // After the reset the watch reports itself uninitialised again. The reactivation lock survives
    // the reset, while the screen lock setting goes back to "false".
    const Value after = answerTo(Value{{"msgId", "mgr_watch_info_req"}});
    EXPECT_EQ(after["is_initialed_watch"], Value("true"));
    EXPECT_EQ(after["is_reactivation_locked"], Value("true"));
    EXPECT_EQ(answerTo(Value{{"msgId", "mgr_sync_init_setting_req"}})["screen_lock"],
              Value("false"));
}

TEST_F(WatchInitTest, TheStatusExchangeEndsOncePerConnectionWhereConfigured) {
    // Each case places mgr_status_exchange_done among the replies to the host status, apps list
    // and faces list requests.
    const struct {
        StatusExchangeDone when;
        Strings first;
    } cases[] = {
        {StatusExchangeDone::afterFaceList,
         {"mgr_wearable_status_ind", "mgr_wapps_list_res", "mgr_clocks_list_res",
          "mgr_status_exchange_done"}},
        {StatusExchangeDone::afterStatus,
         {"mgr_wearable_status_ind", "mgr_status_exchange_done", "mgr_wapps_list_res",
          "mgr_clocks_list_res"}},
    };
    // One full exchange: three requests, then the msgIds the phone got, in order.
    const auto exchange = [&] {
        request(Value{{"msgId", "mgr_host_status_ind"}, {"data", "<x/>"}});
        request(Value{{"msgId", "mgr_wapps_list_req"}});
        request(Value{{"msgId", "mgr_clocks_list_req"}});
        return answerIds();
    };
    for (const auto& c : cases) {
        // The enum is cast to int so the trace has a printable value.
        SCOPED_TRACE(static_cast<int>(c.when));
        responder.state().statusExchangeDone = c.when;
        // Each case starts a new connection, and that is what lets the done message appear once
        // more.
        reconnect();
        EXPECT_EQ(exchange(), c.first);
        // Again on the same connection: the exchange ended already.
        Strings again = c.first;
        // Only the done message is removed. Every other reply repeats in the same order on the
        // second exchange.
        std::erase(again, "mgr_status_exchange_done");
        EXPECT_EQ(exchange(), again);
    }
    // Two cases, one done message each. The repeated exchanges on the same connections added none.
    EXPECT_EQ(responder.record().statusExchangesDone, 2);
}

// A reset restarts the watch, which ends the link by itself unless told to keep it.
TEST_F(WatchInitTest, AResetWatchEndsTheLinkShortlyAfterUnlessToldToKeepIt) {
    // A delay of 0.5 is shorter than the two seconds request() waits, so that case expects the
    // link gone. nullopt keeps the link.
    const struct {
        std::optional<double> dropAfter;
        bool linkedAfter;
    } cases[] = {{0.5, false}, {std::nullopt, true}};
    for (const auto& c : cases) {
        // value_or(-1) gives the keep case a printable number for the trace.
        SCOPED_TRACE(c.dropAfter.value_or(-1));
        // Reconnecting first matters for the second case, because the first case leaves the link
        // down.
        reconnect();
        responder.state().resetDropsLinkAfter = c.dropAfter;
        // resetDisconnects accumulates across cases, so the check below compares against a
        // snapshot taken before this reset.
        const int drops = responder.record().resetDisconnects;
        request(Value{{"msgId", "mgr_reset_device_req"}});
        EXPECT_EQ(watch->isLinkUp(), c.linkedAfter);
        EXPECT_EQ(responder.record().resetDisconnects, drops + (c.linkedAfter ? 0 : 1));
        // Whether or not the link drops, the reset returns the watch to the factory state.
        EXPECT_EQ(responder.state().setup, SetupState::factory);
        if (!c.linkedAfter) {
            EXPECT_EQ(phone.events.back(), "disconnect") << "the phone saw the link end";
        }
    }
}

TEST_F(WatchInitTest, AnUnlockKeepsTheLockOnOnlyWhenAskedTo) {
    using Kind = WatchRecord::LockRequest::Kind;
    const Value set{{"msgId", "mgr_reactivationlock_set_req"},
                    {"authcode", "c0de"},
                    {"authURL", "account.kavo.test"},
                    {"is_quorvel_device", false}};
    EXPECT_EQ(answerTo(set),
              (Value{{"msgId", "mgr_reactivationlock_set_res"}, {"result", "success"}}));
    EXPECT_TRUE(responder.state().reactivationLock);

    const Value success{{"msgId", "mgr_reactivationlock_unlock_res"}, {"result", "success"}};
    const Value noAuthcode{{"msgId", "mgr_reactivationlock_unlock_res"},
                           {"result", "fail"},
                           {"reason", "invalid authcode"}};
    // A null Value means "leave this field out". That is how the cases below send no authcode or
    // no keep_setting.
    const auto unlock = [](Value authcode, Value keep) {
        Value request{{"msgId", "mgr_reactivationlock_unlock_req"},
                      {"authURL", "account.kavo.test"},
                      {"is_quorvel_device", false}};
        if (!authcode.isNull()) {
            request["authcode"] = authcode;
        }
        if (!keep.isNull()) {
            request["keep_setting"] = keep;
        }
        return request;
    };
    // A missing, empty or numeric authcode fails with "invalid authcode" and leaves the lock on.
    // With a valid code the lock comes off unless keep_setting is true, given either as a boolean
    // or as the string "true". A missing keep_setting counts as false.
    const struct {
        Value request;
        Value answer;
        bool lockedAfter;
    } cases[] = {
        {unlock(Value(), false), noAuthcode, true},
        {unlock("", false), noAuthcode, true},
        {unlock(1234, false), noAuthcode, true},
        {unlock("8d2f", true), success, true},
        {unlock("8d2f", "true"), success, true},
        {unlock("8d2f", Value()), success, false},
        {unlock("8d2f", false), success, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.description());
        // The lock is set again before each case, so every case starts from a locked watch.
        responder.state().reactivationLock = true;
        EXPECT_EQ(answerTo(c.request), c.answer);
        EXPECT_EQ(responder.state().reactivationLock, c.lockedAfter);
    }
    const auto& recorded = responder.record().lockRequests;
    // Eight requests: the set plus all seven unlock cases, the failing ones included. recorded[4]
    // is therefore the fourth unlock, "8d2f" with keep true.
    ASSERT_EQ(recorded.size(), 8U);
    EXPECT_EQ(recorded[0], (WatchRecord::LockRequest{.kind = Kind::set,
                                                     .authcode = "c0de",
                                                     .authURL = "account.kavo.test",
                                                     .keepSetting = false,
                                                     .isQuorvelDevice = false}));
    EXPECT_EQ(recorded[4], (WatchRecord::LockRequest{.kind = Kind::unlock,
                                                     .authcode = "8d2f",
                                                     .authURL = "account.kavo.test",
                                                     .keepSetting = true,
                                                     .isQuorvelDevice = false}));
}

// Each reason as the test gives it, a number or a text, once; then the watch answers again.
TEST_F(WatchInitTest, ALockFaultFailsTheNextAnswerWithItsReasonOrSilencesThem) {
    // Each kind pairs a request with its reply msgId, and with the lock state that request would
    // normally change.
    const struct {
        const char* request;
        const char* answer;
        bool lockedBefore;
    } kinds[] = {
        {"mgr_reactivationlock_set_req", "mgr_reactivationlock_set_res", false},
        {"mgr_reactivationlock_unlock_req", "mgr_reactivationlock_unlock_res", true},
    };
    for (const auto& kind : kinds) {
        // Six reasons, in text and number forms. Each fails exactly one reply, with the reason
        // echoed unchanged. The next request succeeds, so nextLockFailure is used up by a single
        // reply.
        for (const Value& reason : {Value("-16"), Value(-16), Value("1"), Value(2), Value("3"),
                                    Value("server error")}) {
            SCOPED_TRACE(std::string(kind.request) + " " + reason.description());
            // The lock is reset for each reason because the successful second request just below
            // may change it.
            responder.state().reactivationLock = kind.lockedBefore;
            responder.state().nextLockFailure = reason;
            const Value request{{"msgId", kind.request}, {"authcode", "c0de"}};
            EXPECT_EQ(answerTo(request),
                      (Value{{"msgId", kind.answer}, {"result", "fail"}, {"reason", reason}}));
            EXPECT_EQ(responder.state().reactivationLock, kind.lockedBefore);
            EXPECT_EQ(answerTo(request)["result"], Value("success"));
        }
        // With answering switched off, the request gets no reply and leaves the lock as it was.
        // Answering is switched back on for the next kind.
        responder.state().answerLockRequests = false;
        responder.state().reactivationLock = kind.lockedBefore;
        request(Value{{"msgId", kind.request}, {"authcode", "c0de"}});
        EXPECT_TRUE(answers().empty());
        EXPECT_EQ(responder.state().reactivationLock, kind.lockedBefore);
        responder.state().answerLockRequests = true;
    }
    // Per kind there are six reasons times two requests, plus one unanswered request. 2 × 13 = 26,
    // so silenced requests are recorded too.
    EXPECT_EQ(responder.record().lockRequests.size(), 2U * (6 * 2 + 1));
}

// A refused request is answered "fail" as often as asked, and changes nothing meanwhile.
TEST_F(WatchInitTest, ARefusedRequestFailsAsOftenAsAskedThenIsAnswered) {
    // The count of 2 is used up one refusal per request. The third request goes through.
    responder.state().refusals["mgr_setupwizard_eula_finished_req"] = 2;
    const Value request{{"msgId", "mgr_setupwizard_eula_finished_req"}, {"device_id", "p"}};
    const Value refused{{"msgId", "mgr_setupwizard_eula_finished_res"},
                        {"result", "fail"},
                        {"reason", "refused"}};
    // Each refusal answers fail with reason "refused" and leaves the watch in the factory state.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(answerTo(request), refused);
        EXPECT_EQ(responder.state().setup, SetupState::factory);
    }
    EXPECT_EQ(answerTo(request),
              (Value{{"msgId", "mgr_setupwizard_eula_finished_res"}, {"result", "success"}}));
    // Only the accepted request moves the watch to the configured state.
    EXPECT_EQ(responder.state().setup, SetupState::configured);
}

// The same fixture under its own name, for tests that apply a script.
class WatchScriptOnTheLinkTest : public WatchInitTest {};

TEST_F(WatchScriptOnTheLinkTest, AScriptChangesTheAnswerAndKeepsWhatTheWatchSendsOfItsOwn) {
    // The script replaces the clocks list reply, drops the built-in apps list reply, and sends an
    // extra message when an apps list request arrives.
    const auto script = parseScript(
        "answer mgr_clocks_list_req {\"msgId\": \"mgr_clocks_list_res\", \"clocklist\": \"\"}\n"
        "ignore mgr_wapps_list_req\n"
        "on mgr_wapps_list_req send {\"msgId\": \"hello\"}\n",
        "test.script");
    ASSERT_TRUE(script) << script.error().message;
    applyScript(*script, *watch, responder);

    // The replaced reply is sent, and the done message still follows it. The script changes the
    // reply but not the status exchange behind it.
    request(Value{{"msgId", "mgr_clocks_list_req"}, {"result", ""}});
    EXPECT_EQ(answers(), (std::vector<Value>{{{"msgId", "mgr_clocks_list_res"}, {"clocklist", ""}},
                                             {{"msgId", "mgr_status_exchange_done"}}}));
    request(Value{{"msgId", "mgr_wapps_list_req"}, {"result", ""}, {"locale", "en_GB"}});
    // ignore removes the built-in reply, but the on ... send message still goes out.
    EXPECT_EQ(answerIds(), (Strings{"hello"}));
    ASSERT_EQ(responder.record().listRequests.size(), 2U) << "the watch still took both in";
}

}  // namespace
