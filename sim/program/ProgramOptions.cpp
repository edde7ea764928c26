/*
 * Turns the command line into ProgramOptions and derives the watch's starting state from them.
 * parseArguments looks each "--option" up in a fixed table of rules, takes its value after "=" or
 * from the next argument, and lets the rule check and store it. Rules apply in argument order, so
 * a later option overwrites what an earlier one set, including the fields --instance derives.
 * initialState and advertisingPurpose then combine the options with what the watch remembers.
 */
#include "sim/program/ProgramOptions.h"

#include <cctype>
#include <functional>
#include <map>

namespace kavowatch {

namespace {

// Every option failure shares this domain and code 1; only the message differs.
platform::Error usageError(std::string message) {
    return platform::Error{"kavowatch.options", 1, std::move(message)};
}

// "A0:B1:C2:D3:1A:2B": six pairs of hexadecimal digits.
bool isMacAddress(std::string_view text) {
    // Positions 2, 5, 8, 11 and 14 must be ':' and the rest hexadecimal digits of either case, so
    // "a0:b1:c2:d3:1a:2b" is accepted as written.
    if (text.size() != 17) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (i % 3 == 2 ? c != ':' : std::isxdigit(c) == 0) {
            return false;
        }
    }
    return true;
}

// Four upper-case hexadecimal digits.
std::string hex4(unsigned value) {
    // Fills from the right, one nibble at a time: 0x1A2B gives "1A2B". Only the low 16 bits
    // survive, so 0x11A2B also gives "1A2B".
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return text;
}

using Apply = std::function<platform::Result<void>(ProgramOptions&, std::string_view value)>;

// takesValue decides whether a value is read, either after "=" or from the next argument; flags
// reject "=".
struct OptionRule {
    bool takesValue;
    Apply apply;
};

// A text option: any value but an empty one.
OptionRule text(std::function<void(ProgramOptions&, std::string)> set) {
    // Shared by every plain text option: "--air=" or an empty next argument is refused with "an
    // empty value".
    return {true,
            [set = std::move(set)](ProgramOptions& options,
                                   std::string_view value) -> platform::Result<void> {
                if (value.empty()) {
                    return usageError("an empty value");
                }
                set(options, std::string(value));
                return {};
            }};
}

const std::map<std::string, OptionRule, std::less<>>& optionRules() {
    using R = platform::Result<void>;
    // Built once on first use. std::less<> lets parseArguments look up a string_view name without
    // making a std::string.
    static const std::map<std::string, OptionRule, std::less<>> rules = {
        {"--help",
         {false,
          [](ProgramOptions& o, std::string_view) -> R {
              o.help = true;
              return {};
          }}},
        {"--locked",
         {false,
          [](ProgramOptions& o, std::string_view) -> R {
              o.locked = true;
              return {};
          }}},
        {"--numbersync",
         {false,
          [](ProgramOptions& o, std::string_view) -> R {
              o.numberSync = true;
              return {};
          }}},
        {"--esim",
         {false,
          [](ProgramOptions& o, std::string_view) -> R {
              o.eSim = true;
              return {};
          }}},
        {"--air", text([](ProgramOptions& o, std::string v) { o.air = std::move(v); })},
        {"--home", text([](ProgramOptions& o, std::string v) { o.home = std::move(v); })},
        {"--script", text([](ProgramOptions& o, std::string v) { o.script = std::move(v); })},
        {"--files", text([](ProgramOptions& o, std::string v) { o.files = std::move(v); })},
        {"--fetch", text([](ProgramOptions& o, std::string v) { o.fetch = std::move(v); })},
        {"--fetch-to", text([](ProgramOptions& o, std::string v) { o.fetchTo = std::move(v); })},
        {"--name", text([](ProgramOptions& o, std::string v) { o.name = std::move(v); })},
        {"--model-name",
         text([](ProgramOptions& o, std::string v) { o.identity.modelName = std::move(v); })},
        {"--model-number",
         text([](ProgramOptions& o, std::string v) { o.identity.modelNumber = std::move(v); })},
        {"--serial",
         text([](ProgramOptions& o, std::string v) { o.identity.serial = std::move(v); })},
        {"--sales-code",
         text([](ProgramOptions& o, std::string v) { o.identity.salesCode = std::move(v); })},
        {"--bt-mac",
         {true,
          [](ProgramOptions& o, std::string_view v) -> R {
              if (!isMacAddress(v)) {
                  return usageError("'" + std::string(v) +
                                    "' is no address like A0:B1:C2:D3:1A:2B");
              }
              o.identity.btMacAddress = v;
              return {};
          }}},
        {"--instance",
         {true,
          [](ProgramOptions& o, std::string_view v) -> R {
              int n = 0;
              for (const char c : v) {
                  // A non-digit, or a number already above kMaxInstance, zeroes n so the range
                  // check below refuses it. This also stops a long digit run from overflowing.
                  // Leading zeros pass: "007" gives 7.
                  if (c < '0' || c > '9' || n > kMaxInstance) {
                      n = 0;
                      break;
                  }
                  n = n * 10 + (c - '0');
              }
              // An empty value leaves n at 0, so it is refused here too.
              if (n < 1 || n > kMaxInstance) {
                  return usageError("'" + std::string(v) + "' is no number from 1 to " +
                                    std::to_string(kMaxInstance));
              }
              // Overwrites the name, address, serial and identifier, so options given before
              // --instance for these fields are lost.
              applyInstance(o, n);
              return {};
          }}},
        {"--device", text([](ProgramOptions& o, std::string v) { o.device = std::move(v); })},
        {"--identifier",
         {true,
          [](ProgramOptions& o, std::string_view v) -> R {
              const auto uuid = Uuid::parse(v);
              // Besides parsing, the text must be exactly 36 characters long.
              if (!uuid || v.size() != 36) {
                  return usageError("'" + std::string(v) + "' is no UUID");
              }
              o.identifier = *uuid;
              return {};
          }}},
        {"--state",
         {true,
          [](ProgramOptions& o, std::string_view v) -> R {
              if (v == "new") {
                  o.state = StartState::fresh;
              } else if (v == "reconnecting") {
                  o.state = StartState::reconnecting;
              } else {
                  return usageError("'" + std::string(v) + "' is neither new nor reconnecting");
              }
              return {};
          }}},
        {"--advertise",
         {true,
          [](ProgramOptions& o, std::string_view v) -> R {
              if (v == "setup") {
                  o.advertise = Purpose::setupWizard;
              } else if (v == "auto") {
                  o.advertise = Purpose::autoConnection;
              } else {
                  return usageError("'" + std::string(v) + "' is neither setup nor auto");
              }
              return {};
          }}},
    };
    return rules;
}

}  // namespace

void applyInstance(ProgramOptions& options, int n) {
    // n is expected from 1 up; step is 0 for the first instance. Instance 2 gives step 1, token
    // "1A2C" and name "Kavo R5 (1A2C)".
    const auto step = static_cast<unsigned>(n - 1);
    // A fresh ProgramOptions supplies the base address and serial, so earlier --bt-mac or --serial
    // values do not leak into the derived ones.
    const ProgramOptions defaults;
    const std::string token = hex4(0x1A2B + step);
    options.name = "Kavo R5 (" + token + ")";
    // The first 12 characters "A0:B1:C2:D3:" are kept and the token is split into the last two
    // pairs. Instance 2 gives "A0:B1:C2:D3:1A:2C".
    options.identity.btMacAddress =
        defaults.identity.btMacAddress.substr(0, 12) + token.substr(0, 2) + ":" + token.substr(2);
    // Instance 2 gives "RKV5A1B2C02", and instance 12 gives "RKV5A1B2C12".
    options.identity.serial =
        n == 1 ? defaults.identity.serial : "RKV5A1B2C" + std::string(n < 10 ? "0" : "") +
                                               std::to_string(n);
    // The identifier's last four digits count up as well.
    std::string identifier = kProgramIdentifier.toLongString();
    // The last four characters are replaced; instance 2 ends in "1F21".
    identifier.replace(identifier.size() - 4, 4, hex4(0x1F20 + step));
    options.identifier = *Uuid::parse(identifier);
}

platform::Result<ProgramOptions> parseArguments(std::span<const std::string_view> arguments) {
    ProgramOptions options;
    bool modelNameGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // The name runs up to the first '=', or is the whole argument when there is none.
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        // Bare words are refused before any lookup, so positional arguments are never accepted.
        if (!argument.starts_with("--")) {
            return usageError("unexpected argument '" + std::string(argument) + "'");
        }
        const auto rule = optionRules().find(name);
        if (rule == optionRules().end()) {
            return usageError("unknown option '" + std::string(name) + "'");
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            if (!rule->second.takesValue) {
                return usageError(std::string(name) + " takes no value");
            }
            value = argument.substr(equals + 1);
        } else if (rule->second.takesValue) {
            if (i + 1 == arguments.size()) {
                return usageError(std::string(name) + " needs a value");
            }
            // Consumes the next argument as the value even if it starts with "--", e.g. "--air
            // --help" sets air to "--help".
            value = arguments[++i];
        }
        if (auto applied = rule->second.apply(options, value); !applied) {
            // The option name prefixes the rule's message, e.g. "--bt-mac: 'x' is no address like
            // A0:B1:C2:D3:1A:2B".
            return usageError(std::string(name) + ": " + applied.error().message);
        }
        modelNameGiven = modelNameGiven || name == "--model-name";
    }
    // Without an explicit --model-name, the reported model name follows the final advertising
    // name, including one derived by --instance.
    if (!modelNameGiven) {
        options.identity.modelName = options.name;
    }
    return options;
}

std::string_view usage() {
    return "Usage: kavowatch [options]\n"
           "A simulated Kavo watch on the local-socket air.\n"
           "\n"
           "  --air DIR            the air folder ($KAVO_AIR, else the default air)\n"
           "  --identifier UUID    the watch's identifier on the air\n"
           "  --instance N         watch N of several on one air (1 to 99): its own name\n"
           "                       \"Kavo R5 (TOKEN)\", address, identifier and serial\n"
           "                       (1: the defaults); later options still apply\n"
           "  --device NAME        no watch: a plain device that only advertises NAME\n"
           "                       (the phone must not list it); takes --air, --identifier\n"
           "                       and --instance (for its identifier)\n"
           "  --name TEXT          the advertising name, \"Kavo R5 (TOKEN)\"\n"
           "  --model-name TEXT    the model name the watch reports (the name by default)\n"
           "  --model-number TEXT  e.g. KV-R500\n"
           "  --serial TEXT\n"
           "  --bt-mac ADDRESS     e.g. A0:B1:C2:D3:1A:2B\n"
           "  --sales-code TEXT    e.g. XAR\n"
           "  --home DIR           the watch's own folder ($KAVOWATCH_HOME), where it\n"
           "                       remembers being set up; without one it remembers nothing\n"
           "  --state new|reconnecting\n"
           "                       a factory watch to set up (advertises for the setup\n"
           "                       wizard), or a configured one looking for its phone;\n"
           "                       overrides what the watch remembers (default: new)\n"
           "  --advertise setup|auto\n"
           "                       the advertised purpose, whatever the state\n"
           "  --locked             the reactivation lock is on\n"
           "  --numbersync         offers the carrier's number sync; the carrier registers\n"
           "                       the number a few seconds after the phone's OK\n"
           "  --esim               takes an eSIM profile and has none yet: the phone registers\n"
           "                       one at the end of its set-up, from a QR code its camera\n"
           "                       reads\n"
           "  --files DIR          keeps the files the phone sends here, under their names\n"
           "  --script FILE        scripted answers, one command a line:\n"
           "                         answer <msgId> <json object>\n"
           "                         ignore <msgId>\n"
           "                         on <msgId> send <json object>\n"
           "  --fetch URL          once paired, fetches an http:// URL through the phone's\n"
           "                       web proxy, prints the whole answer and ends\n"
           "  --fetch-to FILE      saves the fetched body in FILE instead\n"
           "  --help               this text\n"
           "\n"
           "SIGINT or SIGTERM ends it and takes its files off the air. SIGUSR1 takes a watch\n"
           "out of the phone's reach (the link drops) and SIGUSR2 brings it back, remembering\n"
           "everything.\n";
}

WatchState initialState(const ProgramOptions& options, std::optional<SetupState> remembered) {
    WatchState state;
    state.identity = options.identity;
    // An explicit --state beats what the watch remembers; with neither, the watch starts as a
    // factory watch.
    if (options.state) {
        state.setup =
            *options.state == StartState::fresh ? SetupState::factory : SetupState::configured;
    } else {
        state.setup = remembered.value_or(SetupState::factory);
    }
    state.reactivationLock = options.locked;
    if (options.numberSync) {
        state.features.callforwardNumbersync = "true";
    }
    // An eSIM-capable watch starts with no profile, so profileCount becomes "0".
    if (options.eSim) {
        state.features.esimActivation = "true";
        state.identity.profileCount = "0";
    }
    return state;
}

Purpose advertisingPurpose(const ProgramOptions& options, SetupState setup) {
    // --advertise wins. Otherwise a factory watch advertises for the setup wizard and a configured
    // one for auto connection.
    if (options.advertise) {
        return *options.advertise;
    }
    return setup == SetupState::factory ? Purpose::setupWizard : Purpose::autoConnection;
}

}  // namespace kavowatch
