// The kavowatch program's pieces: its command line, its script, and the watch it runs, here on
// the simulated air.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PhoneStandIn.h"
#include "platform/bluetooth/sim/ScriptedCentral.h"
#include "sim/PlainDevice.h"
#include "platform/foundation/Json.h"
#include "sim/program/ProgramOptions.h"
#include "sim/program/WatchMemory.h"
#include "sim/program/WatchProgram.h"
#include "sim/program/WatchScript.h"
#include "support/TempDir.h"

namespace {

using namespace kavowatch;
using platform::Bytes;
using platform::Value;

// Dereferences the parse result, so every text given here must be valid JSON.
Value json(std::string_view text) {
    return *platform::json::parse(text);
}

// Each case applies its expected changes to a default ProgramOptions. The parse of its arguments
// must equal that object.
TEST(ProgramOptionsTest, ReadsEveryOption) {
    const struct {
        std::vector<std::string_view> arguments;
        std::function<void(ProgramOptions&)> expect;
    } cases[] = {
        {{}, [](ProgramOptions&) {}},
        {{"--help"}, [](ProgramOptions& o) { o.help = true; }},
        // The model name follows the advertising name unless given.
        {{"--name", "Kavo R5 (9Z8Y)"},
         [](ProgramOptions& o) { o.name = o.identity.modelName = "Kavo R5 (9Z8Y)"; }},
        {{"--model-name", "Kavo R5", "--name=Kavo R5 (9Z8Y)"},
         [](ProgramOptions& o) {
             // With --model-name given, the model name stays separate from the name. The
             // --name=value form is read like --name value.
             o.name = "Kavo R5 (9Z8Y)";
             o.identity.modelName = "Kavo R5";
         }},
        {{"--state", "reconnecting", "--advertise", "setup", "--locked"},
         [](ProgramOptions& o) {
             // The advertise value "setup" maps to Purpose::setupWizard.
             o.state = StartState::reconnecting;
             o.advertise = Purpose::setupWizard;
             o.locked = true;
         }},
        {{"--state=reconnecting", "--state", "new", "--advertise=auto"},
         [](ProgramOptions& o) {
             // The later --state wins, and "new" maps to StartState::fresh. Both --option value
             // and --option=value forms are read.
             o.state = StartState::fresh;
             o.advertise = Purpose::autoConnection;
         }},
        {{"--numbersync", "--esim"},
         [](ProgramOptions& o) {
             o.numberSync = true;
             o.eSim = true;
         }},
        {{"--home", "/var/watch"}, [](ProgramOptions& o) { o.home = "/var/watch"; }},
        {{"--files=/tmp/from-phone"}, [](ProgramOptions& o) { o.files = "/tmp/from-phone"; }},
        {{"--fetch", "http://example.test/a b", "--fetch-to=page.html"},
         [](ProgramOptions& o) {
             // A value containing a space is kept whole.
             o.fetch = "http://example.test/a b";
             o.fetchTo = "page.html";
         }},
        {{"--air", "/run/air", "--script=watch.script", "--identifier",
          "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", "--bt-mac", "a0:b1:c2:d3:9f:8e", "--serial", "S1",
          "--model-number", "KV-R510", "--sales-code", "BTU"},
         [](ProgramOptions& o) {
             o.air = "/run/air";
             o.script = "watch.script";
             // The identifier text above must parse to sim_test::kWatchId. The bt-mac address is
             // kept in the lower case it was given in.
             o.identifier = sim_test::kWatchId;
             o.identity.btMacAddress = "a0:b1:c2:d3:9f:8e";
             o.identity.serial = "S1";
             o.identity.modelNumber = "KV-R510";
             o.identity.salesCode = "BTU";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        ProgramOptions expected;
        c.expect(expected);
        const auto parsed = parseArguments(c.arguments);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_TRUE(*parsed == expected);
    }
}

TEST(ProgramOptionsTest, EachInstanceIsAWatchOfItsOwnAndLaterOptionsStillApply) {
    // Instance n shifts the hexadecimal end of the name and address by n − 1, so 21 gives 1A2B +
    // 20 = 1A3F. The identifier's end shifts the same way: 1F20 + 20 = 1F34. The serial ends in n
    // as two decimal digits, except that instance 1 keeps the default serial.
    const struct {
        std::vector<std::string_view> arguments;
        std::string name;
        std::string address;
        std::string identifierEnd;
        std::string serial;
    } cases[] = {
        // Watch 1 is the watch without the option.
        {{"--instance", "1"}, "Kavo R5 (1A2B)", "A0:B1:C2:D3:1A:2B", "1F20", "RKV5A1B2C3D"},
        {{"--instance=2"}, "Kavo R5 (1A2C)", "A0:B1:C2:D3:1A:2C", "1F21", "RKV5A1B2C02"},
        {{"--name", "Kavo R5 (0000)", "--instance", "21"}, "Kavo R5 (1A3F)", "A0:B1:C2:D3:1A:3F",
         "1F34", "RKV5A1B2C21"},
        {{"--instance", "2", "--name", "Kavo R5 (9Z8Y)"}, "Kavo R5 (9Z8Y)", "A0:B1:C2:D3:1A:2C",
         "1F21", "RKV5A1B2C02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const auto parsed = parseArguments(c.arguments);
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_EQ(parsed->name, c.name);
        EXPECT_EQ(parsed->identity.modelName, c.name) << "the model name follows the name";
        EXPECT_EQ(parsed->identity.btMacAddress, c.address);
        EXPECT_TRUE(parsed->identifier.toLongString().ends_with(c.identifierEnd))
            << parsed->identifier.toLongString();
        EXPECT_EQ(parsed->identity.serial, c.serial);
        // No option here names a device.
        EXPECT_FALSE(parsed->device);
    }
    // --instance 1 yields exactly the default options.
    EXPECT_TRUE(*parseArguments(std::vector<std::string_view>{"--instance", "1"}) ==
                ProgramOptions{});

    const auto device = parseArguments(std::vector<std::string_view>{"--device", "Speaker 1"});
    ASSERT_TRUE(device);
    EXPECT_EQ(device->device, "Speaker 1");
}

// Each message only has to contain the given text. Instances outside 1 to 99, or not plain digits,
// are refused.
TEST(ProgramOptionsTest, RefusesWhatItCannotUseAndSaysWhy) {
    const struct {
        std::vector<std::string_view> arguments;
        std::string_view message;
    } cases[] = {
        {{"watch"}, "unexpected argument 'watch'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"--name", "N", "--air"}, "--air needs a value"},
        {{"--locked=yes"}, "--locked takes no value"},
        {{"--name="}, "--name: an empty value"},
        {{"--state", "old"}, "--state: 'old' is neither new nor reconnecting"},
        {{"--advertise", "always"}, "--advertise: 'always' is neither setup nor auto"},
        {{"--identifier", "2902"}, "--identifier: '2902' is no UUID"},
        {{"--identifier", "AAAAAAAA-BBBB-4CCC-8DDD"}, "is no UUID"},
        {{"--bt-mac", "a0:b1:c2:d3:9z:8y"}, "--bt-mac: 'a0:b1:c2:d3:9z:8y' is no address"},
        {{"--bt-mac", "A0:B1:C2:D3:1A"}, "is no address"},
        {{"--instance", "0"}, "--instance: '0' is no number from 1 to 99"},
        {{"--instance", "100"}, "--instance: '100' is no number from 1 to 99"},
        {{"--instance", "-2"}, "is no number from 1 to 99"},
        {{"--instance", "2x"}, "is no number from 1 to 99"},
        {{"--device="}, "--device: an empty value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const auto parsed = parseArguments(c.arguments);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().message.find(c.message), std::string::npos)
            << parsed.error().message;
    }
}

TEST(ProgramOptionsTest, TheStateDecidesTheStartAndThePurposeUnlessOverridden) {
    const struct {
        std::optional<StartState> state;
        std::optional<SetupState> remembered;
        SetupState expected;
    } cases[] = {
        {std::nullopt, std::nullopt, SetupState::factory},
        {std::nullopt, SetupState::configured, SetupState::configured},
        {std::nullopt, SetupState::factory, SetupState::factory},
        {StartState::fresh, SetupState::configured, SetupState::factory},
        {StartState::reconnecting, SetupState::factory, SetupState::configured},
    };
    // Without a state, the remembered setup decides, and factory is used when nothing is
    // remembered. An explicit state overrides what was remembered.
    for (const auto& c : cases) {
        ProgramOptions options;
        options.state = c.state;
        EXPECT_EQ(initialState(options, c.remembered).setup, c.expected);
    }

    ProgramOptions options;
    options.state = StartState::reconnecting;
    options.locked = true;
    // Reconnecting with --locked gives a configured, locked watch that offers neither eSIM nor
    // number sync and reports one profile.
    const WatchState state = initialState(options);
    EXPECT_EQ(state.setup, SetupState::configured);
    EXPECT_TRUE(state.reactivationLock);
    EXPECT_EQ(state.features.esimActivation, "false");
    EXPECT_EQ(state.features.callforwardNumbersync, "false");
    EXPECT_EQ(state.identity.profileCount, "1");
    options.eSim = true;
    options.numberSync = true;
    // Offering eSIM drops the profile count to "0".
    const WatchState offering = initialState(options);
    EXPECT_EQ(offering.features.esimActivation, "true");
    EXPECT_EQ(offering.identity.profileCount, "0") << "an eSIM to register";
    EXPECT_EQ(offering.features.callforwardNumbersync, "true");
    // The advertised purpose follows the setup state unless --advertise is given, as the last
    // check shows for a factory watch.
    EXPECT_EQ(advertisingPurpose(options, SetupState::configured), Purpose::autoConnection);
    EXPECT_EQ(advertisingPurpose(options, SetupState::factory), Purpose::setupWizard);
    options.advertise = Purpose::autoConnection;
    EXPECT_EQ(advertisingPurpose(options, SetupState::factory), Purpose::autoConnection);
}

// A plan whose reply is replaced by the parsed JSON, followed by the given extra messages.
ScriptedRequest replaced(std::string_view reply, std::vector<Value> thenSend = {}) {
    return {ScriptedRequest::Answer::replaced, json(reply), std::move(thenSend)};
}

// Blank and comment-only text gives an empty script. For one msgId, a later answer or ignore
// overrides the earlier one, while on ... send lines add up in order. Leading spaces and CRLF line
// ends are accepted. An on line alone keeps the built-in answer.
TEST(ScriptFileTest, ReadsCommandsIntoAPlanPerRequest) {
    const struct {
        std::string_view text;
        Script expected;
    } cases[] = {
        {"", {}},
        {"# nothing but a comment\n\n  \t\n", {}},
        {R"(answer a_req {"msgId": "a_res", "n": [1, 2]})",
         {{"a_req", replaced(R"({"msgId":"a_res","n":[1,2]})")}}},
        {"answer a_req {\"msgId\":\"a_res\"}\nignore a_req\n",
         {{"a_req", {ScriptedRequest::Answer::ignored, {}, {}}}}},
        {"  on a_req send {\"msgId\":\"x\"}\r\non a_req   send {\"msgId\":\"y\"}\r\n"
         "answer a_req {\"msgId\":\"z\"}\nignore b_req",
         {{"a_req",
           replaced(R"({"msgId":"z"})", {json(R"({"msgId":"x"})"), json(R"({"msgId":"y"})")})},
          {"b_req", {ScriptedRequest::Answer::ignored, {}, {}}}}},
        {R"(on a_req send {"msgId":"x"})",
         {{"a_req", {ScriptedRequest::Answer::builtIn, {}, {json(R"({"msgId":"x"})")}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseScript(c.text, "watch.script");
        ASSERT_TRUE(parsed) << parsed.error().message;
        EXPECT_TRUE(*parsed == c.expected);
    }
}

TEST(ScriptFileTest, ABadLineIsNamedByFileAndNumber) {
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {"reply a_req {}", "watch.script:1: unknown command 'reply'"},
        {"\n# c\nanswer a_req", "watch.script:3: a JSON object is missing"},
        {"ignore a_req\nanswer", "watch.script:2: answer needs a msgId"},
        {"answer a_req [1]", "watch.script:1: the JSON is no object"},
        {"answer a_req {\"msgId\":", "watch.script:1: bad JSON"},
        {"ignore a_req {}", "watch.script:1: ignore takes only a msgId"},
        {"on a_req {\"msgId\":\"x\"}", "watch.script:1: expected 'on <msgId> send <json object>'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseScript(c.text, "watch.script");
        ASSERT_FALSE(parsed);
        EXPECT_TRUE(parsed.error().message.starts_with(c.message)) << parsed.error().message;
    }
}

// The program's watch with a stand-in phone that pairs.
class WatchProgramTest : public ::testing::Test {
protected:
    // Builds and starts the program on the simulated air, then scans. One second of loop time lets
    // the first advertisement reach the scanner. The phone's handshake answer is set after that
    // and names the started watch's identifier.
    void start(const ProgramOptions& options, const Script& script = {}) {
        program = std::make_unique<WatchProgram>(loop, simulatedRadios(air), options, script);
        program->start();
        scanner.scan();
        loop.advance(1);
        phone.answerHandshake = [id = options.identifier](std::span<const std::uint8_t>) {
            return sim_test::phoneResponse("Phone", id);
        };
    }
    // Valid only after start() has created the program.
    Watch& watch() { return program->watch(); }

    // The phone connects, and the helper waits up to 10 for pairing. ASSERT here only leaves
    // link().
    void link() {
        phone.connectTo(watch().identifier());
        ASSERT_TRUE(watch().waitUntil([&] { return watch().isPaired(); }, 10));
    }
    // Sends JSON text with first byte 0x41 and leaves two seconds for the replies.
    void request(std::string_view text) {
        Bytes bytes{0x41};
        bytes.insert(bytes.end(), text.begin(), text.end());
        phone.send(bytes);
        loop.advance(2);
    }
    // The purpose byte the scanner saw last.
    std::uint8_t advertisedPurpose() const {
        // value() and at() throw if the watch was never seen or sent no manufacturer data. These
        // tests show 1 for a factory watch and 2 for a configured one.
        return scanner.discoveries().at(sim_test::kWatchId).data.manufacturerData.value().at(7);
    }
    // Unlike the cursor-based helpers, this returns every message on identifier 1 since the start,
    // each time it is called.
    std::vector<Value> phoneGot() const {
        std::vector<Value> got;
        for (const Bytes& message : phone.messages) {
            if ((message[0] & 0x3F) == 1) {
                got.push_back(json(std::string_view(
                    reinterpret_cast<const char*>(message.data()) + 1, message.size() - 1)));
            }
        }
        return got;
    }

    // With virtual time, loop.advance moves the clock rather than waiting in real time.
    platform::RunLoop loop{platform::RunLoop::Clock::virtualTime};
    platform::ScopedMainRunLoop scoped{loop};
    platform::bluetooth::SimulatedAir air{loop, {.seed = 9}};
    sim_test::PhoneStandIn phone{air, loop, sim_test::kPhoneId};
    platform::bluetooth::ScriptedCentral scanner{air.attach(), loop};
    // Created by start(). Resetting it ends the running program, so start() can run again on the
    // same air.
    std::unique_ptr<WatchProgram> program;
};

// The kWatchId identifier lets advertisedPurpose() find this watch in the scanner's discoveries.
ProgramOptions watchOptions() {
    ProgramOptions options;
    options.identifier = sim_test::kWatchId;
    return options;
}

// A factory watch advertises purpose 1 and stops advertising once linked.
TEST_F(WatchProgramTest, AdvertisesWhileUnlinkedForWhatItsStateNeedsThen) {
    start(watchOptions());
    EXPECT_TRUE(watch().isAdvertising());
    EXPECT_EQ(advertisedPurpose(), 1);
    link();
    EXPECT_FALSE(watch().isAdvertising());

    // Set up during the connection, it looks for its phone once the phone leaves.
    request(R"({"msgId":"mgr_setupwizard_eula_finished_req"})");
    phone.send(Bytes{0x7C, 0x3C});
    // Once the link is gone, one more second lets the new advertisement reach the scanner, now
    // with purpose 2.
    ASSERT_TRUE(watch().waitUntil([&] { return !watch().isLinkUp(); }, 5));
    loop.advance(1);
    EXPECT_TRUE(watch().isAdvertising());
    EXPECT_EQ(advertisedPurpose(), 2);

    // And it serves the next connection, as set up.
    watch().connectToPhone();
    ASSERT_TRUE(watch().waitUntil([&] { return watch().isPaired(); }, 10));
    EXPECT_FALSE(watch().isAdvertising());
    request(R"({"msgId":"mgr_watch_info_req"})");
    EXPECT_EQ(phoneGot().back()["is_initialed_watch"], Value("false"));
}

// With a home folder, WatchMemory reads back what the program stored there. Before any request it
// holds nothing.
TEST_F(WatchProgramTest, WithAHomeItRemembersBeingSetUpAndResetAcrossRuns) {
    testing_support::TempDir folder;
    ProgramOptions options = watchOptions();
    options.home = folder.path() / "watch";
    start(options);
    EXPECT_EQ(WatchMemory(*options.home).setup(), std::nullopt) << "nothing to remember yet";
    link();
    request(R"({"msgId":"mgr_setupwizard_eula_finished_req"})");
    EXPECT_EQ(WatchMemory(*options.home).setup(), SetupState::configured);

    // The next run starts as the watch that was set up, and a reset is remembered as well.
    program.reset();
    start(options);
    EXPECT_EQ(program->responder().state().setup, SetupState::configured);
    EXPECT_EQ(advertisedPurpose(), 2);
    link();
    request(R"({"msgId":"mgr_reset_device_req"})");
    EXPECT_EQ(WatchMemory(*options.home).setup(), SetupState::factory);
}

// The account and find screens' requests, as the program's watch answers them unscripted.
TEST_F(WatchProgramTest, ItAnswersTheLockAndFindRequests) {
    start(watchOptions());
    link();
    request(R"({"msgId":"mgr_reactivationlock_set_req","authcode":"c","authURL":"h"})");
    // The start-alert request gets two replies: mgr-startalert-res and mgr-startactivityalert-res.
    request(R"({"msgId":"mgr-startalert-rsq","alertTime":"180","callstate":"true"})");
    EXPECT_TRUE(program->finder().isRinging());
    request(R"({"msgId":"mgr_reactivationlock_unlock_req","authcode":"c","keep_setting":false})");
    request(R"({"msgId":"mgr-stopalert-rsq","reason":"0"})");
    std::vector<std::string> got;
    for (const Value& message : phoneGot()) {
        // stringIf() is dereferenced, so every reply must carry a string msgId and result.
        got.push_back(*message["msgId"].stringIf() + " " + *message["result"].stringIf());
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "mgr_reactivationlock_set_res success", "mgr-startalert-res success",
                       "mgr-startactivityalert-res success",
                       "mgr_reactivationlock_unlock_res success", "mgr-stopalert-res success"}));
    EXPECT_FALSE(program->finder().isRinging());
    // The unlock with keep_setting false cleared the lock that the set request had turned on.
    EXPECT_FALSE(program->responder().state().reactivationLock);
}

// A reset watch restarts: it leaves the phone and offers itself to the setup wizard again.
TEST_F(WatchProgramTest, AResetEndsTheLinkAndTheWatchAdvertisesForSetUp) {
    ProgramOptions options = watchOptions();
    // A reconnecting start is configured, so it advertises purpose 2 until the reset.
    options.state = StartState::reconnecting;
    start(options);
    EXPECT_EQ(advertisedPurpose(), 2);
    link();
    request(R"({"msgId":"mgr_reset_device_req"})");
    // Within request()'s two seconds the reset ends the link, and advertising resumes. One more
    // second lets the scanner see purpose 1.
    EXPECT_FALSE(watch().isLinkUp());
    EXPECT_TRUE(watch().isAdvertising());
    loop.advance(1);
    EXPECT_EQ(advertisedPurpose(), 1);
}

TEST_F(WatchProgramTest, AScriptChangesAnswersButNotWhatRequestsDo) {
    // The script replaces the info reply, drops the apps list reply, adds a message after the
    // clocks reply, and gives the unknown custom_req a reply of its own.
    const auto script = parseScript(
        "answer mgr_watch_info_req {\"msgId\":\"mgr_watch_info_res\",\"model_name\":\"S\"}\n"
        "ignore mgr_wapps_list_req\n"
        "on mgr_clocks_list_req send {\"msgId\":\"extra_ind\"}\n"
        "on custom_req send {\"msgId\":\"custom_res\"}\n",
        "test");
    ASSERT_TRUE(script);
    start(watchOptions(), *script);
    link();
    for (const char* msgId :
         {"mgr_watch_info_req", "mgr_wapps_list_req", "mgr_clocks_list_req", "custom_req"}) {
        request(*platform::json::write(Value{{"msgId", msgId}}));
    }
    std::vector<std::string> ids;
    for (const Value& message : phoneGot()) {
        ids.push_back(*message["msgId"].stringIf());
    }
    // The extra message follows the built-in clocks reply and the done message. The ignored apps
    // list request sends nothing.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"mgr_watch_info_res", "mgr_clocks_list_res",
                                        "mgr_status_exchange_done", "extra_ind", "custom_res"}));
    EXPECT_EQ(phoneGot().front()["model_name"], Value("S"));
    // Both list requests were still taken in, the ignored one included.
    EXPECT_EQ(program->responder().record().listRequests.size(), 2U);
}

// Several watches and a device that is no watch, side by side on one air, as scripts/run starts
// them: each watch advertises its own name for the setup wizard, the device its name alone.
TEST(SeveralDevicesTest, WatchesOfTheirOwnAndAPlainDeviceAdvertiseSideBySide) {
    platform::RunLoop loop{platform::RunLoop::Clock::virtualTime};
    platform::ScopedMainRunLoop scoped{loop};
    platform::bluetooth::SimulatedAir air{loop, {.seed = 5}};
    platform::bluetooth::ScriptedCentral scanner{air.attach(), loop};
    std::vector<std::unique_ptr<WatchProgram>> programs;
    // Instances 1 to 3 share one air, each with its own name, address and identifier derived from
    // the instance.
    for (const char* instance : {"1", "2", "3"}) {
        const auto options = parseArguments(std::vector<std::string_view>{"--instance", instance});
        ASSERT_TRUE(options);
        programs.push_back(std::make_unique<WatchProgram>(loop, simulatedRadios(air), *options,
                                                          Script{}));
        programs.back()->start();
    }
    const auto speakerOptions = parseArguments(
        std::vector<std::string_view>{"--device", "Speaker 1", "--instance", "91"});
    ASSERT_TRUE(speakerOptions);
    // A device with its own instance number and the name from --device, with no watch program
    // behind it.
    PlainDevice speaker(loop, simulatedRadios(air), speakerOptions->identifier,
                        *speakerOptions->device);
    speaker.powerOn();
    scanner.scan();
    loop.advance(1);

    ASSERT_TRUE(speaker.isAdvertising());
    const auto& seen = scanner.discoveries();
    // Three watches and the speaker make four discoveries.
    ASSERT_EQ(seen.size(), 4U);
    std::set<std::string> names;
    for (const auto& program : programs) {
        const auto found = seen.find(program->watch().identifier());
        ASSERT_NE(found, seen.end());
        names.insert(found->second.data.localName.value_or(""));
        // Every watch starts in the factory state, so each advertises purpose 1.
        EXPECT_EQ(found->second.data.manufacturerData.value().at(7), 1) << "for the setup wizard";
    }
    EXPECT_EQ(names, (std::set<std::string>{"Kavo R5 (1A2B)", "Kavo R5 (1A2C)", "Kavo R5 (1A2D)"}));
    const auto plain = seen.find(speaker.identifier());
    ASSERT_NE(plain, seen.end());
    // The plain device's advertisement holds only its local name.
    EXPECT_EQ(plain->second.data, (platform::bluetooth::AdvertisementData{.localName = "Speaker 1"}))
        << "a name and nothing a watch would send";
}

}  // namespace
