/*
 * Converts errors from the platform's URL and general errors, and to and from a value dictionary
 * keyed by the NSError-style names. Underlying errors nest recursively as dictionaries under
 * "NSUnderlyingError". The chain is shared through const shared pointers and can be searched for a
 * code in a domain.
 */
#include "http/HCError.h"

HCError HCError::fromURLError(const platform::net::URLError& error) {
    HCError out;
    out.domain = error.domain;
    out.code = error.code;
    out.localizedDescription = error.message;
    out.failingURL = error.failingURL;
    return out;
}

// Unlike fromURLError, the failing URL stays empty, as do the reason and suggestion.
HCError HCError::fromError(const platform::Error& error) {
    HCError out;
    out.domain = error.domain;
    out.code = error.code;
    out.localizedDescription = error.message;
    return out;
}

platform::Value HCError::toValue() const {
    platform::Value out{{"domain", platform::Value(domain)},
                        {"code", platform::Value(code)},
                        {"NSLocalizedDescription", platform::Value(localizedDescription)}};
    // Empty fields are left out; fromValue reads a missing key back as empty, so the round trip
    // keeps them.
    if (!failureReason.empty()) {
        out["NSLocalizedFailureReason"] = platform::Value(failureReason);
    }
    if (!recoverySuggestion.empty()) {
        out["NSLocalizedRecoverySuggestion"] = platform::Value(recoverySuggestion);
    }
    if (!failingURL.empty()) {
        out["NSErrorFailingURLKey"] = platform::Value(failingURL);
    }
    if (underlying) {
        out["NSUnderlyingError"] = underlying->toValue();
    }
    return out;
}

// Refused unless domain is text and code an integer. The recursion on "NSUnderlyingError" ends
// where that key holds no such pair.
std::optional<HCError> HCError::fromValue(const platform::Value& value) {
    const platform::Value& domain = value["domain"];
    const auto code = value["code"].intValue();
    if (!domain.isString() || !code) {
        return std::nullopt;
    }
    const auto text = [&value](std::string_view key) {
        return value[key].stringValue().value_or(std::string());
    };
    HCError out;
    out.domain = *domain.stringIf();
    out.code = static_cast<long>(*code);
    out.localizedDescription = text("NSLocalizedDescription");
    out.failureReason = text("NSLocalizedFailureReason");
    out.recoverySuggestion = text("NSLocalizedRecoverySuggestion");
    out.failingURL = text("NSErrorFailingURLKey");
    if (auto below = fromValue(value["NSUnderlyingError"])) {
        out.underlying = std::make_shared<const HCError>(std::move(*below));
    }
    return out;
}

// No error gives underlying as it is, possibly none. An error that already has an underlying one
// keeps it. Otherwise a copy of underlying is attached.
std::optional<HCError> HCErrorWithUnderlyingError(std::optional<HCError> error,
                                                  const std::optional<HCError>& underlying) {
    if (!error) {
        return underlying;
    }
    if (!underlying || error->underlying) {
        return error;
    }
    error->underlying = std::make_shared<const HCError>(*underlying);
    return error;
}

// Walks from error down its underlying chain; for example a matching code two levels down still
// gives true.
bool HCErrorOrUnderlyingErrorHasCodeInDomain(const HCError& error, long code,
                                             std::string_view domain) {
    for (const HCError* current = &error; current != nullptr; current = current->underlying.get()) {
        if (current->domain == domain && current->code == code) {
            return true;
        }
    }
    return false;
}
