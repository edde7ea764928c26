/*
 * Exercises ServerTrust against the shared test PKI: a CA, an intermediate under it, and leaves
 * for the loopback address, another name, an expired one and a self-signed one. Under an ssl
 * policy, a chain is trusted only when a path leads from the presented certificates to an anchor
 * and the leaf names the host; under the basic policy the name is not checked. The free helpers
 * isTrustedUnder, publicKeyOfCertificate and isCertificate are checked alongside. The last test
 * covers loading the crypto and SSL libraries on first use.
 */
#include <gtest/gtest.h>

#include "platform/net/ServerTrust.h"
#include "platform/net/SslLibrary.h"
#include "platform/security/CryptoLibrary.h"
#include "support/LibraryTables.h"
#include "support/TestCertificates.h"

namespace platform::net {
namespace {

using testing_support::TestCertificates;

// One row: the chain as a server presents it, leaf first; the policy to judge it under; and
// whether evaluate() must end trusted.
struct TrustCase {
    const char* name;
    std::vector<Bytes> chain;
    TrustPolicy policy;
    bool trusted;
};

TEST(ServerTrustTest, JudgesChainsAgainstTheAnchors) {
    const TestCertificates& pki = TestCertificates::shared();
    // Only the root CA is an anchor, so a trusted result needs the presented intermediate to link
    // the leaf to it.
    const std::vector<Bytes> anchors{pki.ca.certificateDer};
    // "another name" fails under ssl but passes under basic, because only ssl checks the host. A
    // missing intermediate, an empty chain and bytes that are not a certificate all fail.
    const TrustCase cases[] = {
        {"leaf and intermediate for its address",
         {pki.localhost.certificateDer, pki.intermediate.certificateDer},
         TrustPolicy::ssl("127.0.0.1"),
         true},
        {"for its DNS name",
         {pki.localhost.certificateDer, pki.intermediate.certificateDer},
         TrustPolicy::ssl("localhost"),
         true},
        {"another name",
         {pki.otherName.certificateDer, pki.intermediate.certificateDer},
         TrustPolicy::ssl("127.0.0.1"),
         false},
        {"another name, basic policy",
         {pki.otherName.certificateDer, pki.intermediate.certificateDer},
         TrustPolicy::basic(),
         true},
        {"expired",
         {pki.expired.certificateDer, pki.intermediate.certificateDer},
         TrustPolicy::ssl("127.0.0.1"),
         false},
        {"self-signed", {pki.selfSigned.certificateDer}, TrustPolicy::ssl("127.0.0.1"), false},
        {"missing intermediate",
         {pki.localhost.certificateDer},
         TrustPolicy::ssl("127.0.0.1"),
         false},
        {"no chain", {}, TrustPolicy::basic(), false},
        {"not a certificate", {Bytes{1, 2, 3}}, TrustPolicy::basic(), false},
    };
    for (const TrustCase& c : cases) {
        // A fresh ServerTrust per row keeps anchors and built chains from carrying over.
        ServerTrust trust(c.chain, anchors, c.policy);
        EXPECT_EQ(isTrusted(trust.evaluate()), c.trusted) << c.name;
    }
}

// What the web views' judge asks: a chain that leads to the anchor and names the host; a
// server that only sends the anchor along proves nothing.
TEST(ServerTrustTest, TrustedUnderTheAnchorsAloneForTheHost) {
    const TestCertificates& pki = TestCertificates::shared();
    const std::vector<Bytes> served{pki.localhost.certificateDer, pki.intermediate.certificateDer};
    // isTrustedUnder judges the served chain for a host against only the given anchors: the
    // intermediate alone is enough, while a wrong host, an unrelated anchor or no anchor fails.
    EXPECT_TRUE(isTrustedUnder(served, "127.0.0.1", {pki.ca.certificateDer}));
    EXPECT_TRUE(isTrustedUnder(served, "127.0.0.1", {pki.intermediate.certificateDer}));
    EXPECT_FALSE(isTrustedUnder(served, "other.test", {pki.ca.certificateDer}));
    EXPECT_FALSE(isTrustedUnder(served, "127.0.0.1", {pki.selfSigned.certificateDer}));
    EXPECT_FALSE(isTrustedUnder(served, "127.0.0.1", {}));
    // The self-signed leaf is not issued by the CA, so sending the anchor along with it does not
    // make the chain trusted.
    EXPECT_FALSE(isTrustedUnder({pki.selfSigned.certificateDer, pki.ca.certificateDer},
                                "127.0.0.1", {pki.ca.certificateDer}));
    // An expired leaf fails even with a full chain to a valid anchor.
    EXPECT_FALSE(isTrustedUnder({pki.expired.certificateDer, pki.intermediate.certificateDer},
                                "127.0.0.1", {pki.ca.certificateDer}));
}

TEST(ServerTrustTest, AnchorsSetByAJudgeEndThePathThere) {
    const TestCertificates& pki = TestCertificates::shared();
    // With no anchors the path cannot end anywhere, so the first evaluation fails.
    ServerTrust trust({pki.localhost.certificateDer, pki.intermediate.certificateDer}, {},
                      TrustPolicy::ssl("127.0.0.1"));
    EXPECT_FALSE(isTrusted(trust.evaluate()));
    // The intermediate is now an anchor, which is enough to end the path there.
    trust.setAnchorCertificates({pki.intermediate.certificateDer});
    EXPECT_TRUE(isTrusted(trust.evaluate()));
    // Setting an unrelated leaf drops the intermediate and trust is lost, so anchors are replaced,
    // not added to.
    trust.setAnchorCertificates({pki.otherName.certificateDer});
    EXPECT_FALSE(isTrusted(trust.evaluate()));
}

TEST(ServerTrustTest, EvaluationKeepsTheChainItBuiltUpToTheAnchor) {
    const TestCertificates& pki = TestCertificates::shared();
    const std::vector<Bytes> sent{pki.localhost.certificateDer, pki.intermediate.certificateDer};
    ServerTrust trust(sent, {pki.ca.certificateDer}, TrustPolicy::ssl("127.0.0.1"));
    // Before evaluation, certificates() is the chain as sent.
    EXPECT_EQ(trust.certificates(), sent);
    ASSERT_TRUE(isTrusted(trust.evaluate()));
    const std::vector<Bytes> built{pki.localhost.certificateDer, pki.intermediate.certificateDer,
                                   pki.ca.certificateDer};
    // After a trusted evaluation, certificates() is the built path up to and including the CA,
    // three in all, while presentedCertificates() keeps the two the server sent.
    EXPECT_EQ(trust.certificates(), built);
    EXPECT_EQ(trust.certificateCount(), 3U);
    EXPECT_EQ(trust.presentedCertificates(), sent);
    // An anchor set by a judge ends the path there.
    trust.setAnchorCertificates({pki.intermediate.certificateDer});
    ASSERT_TRUE(isTrusted(trust.evaluate()));
    // With the intermediate as anchor the built path stops there, so it equals the two
    // certificates sent.
    EXPECT_EQ(trust.certificates(), sent);
}

TEST(ServerTrustTest, PublicKeysAreTheCertificatesOwn) {
    const TestCertificates& pki = TestCertificates::shared();
    // The leaf's key differs from the intermediate's, so each certificate yields its own; bytes
    // too short to be a certificate yield none, and empty bytes are not a certificate.
    const auto leafKey = publicKeyOfCertificate(pki.localhost.certificateDer);
    ASSERT_TRUE(leafKey);
    EXPECT_NE(leafKey, publicKeyOfCertificate(pki.intermediate.certificateDer));
    EXPECT_FALSE(publicKeyOfCertificate(Bytes{0x30, 0x00}));
    EXPECT_TRUE(isCertificate(pki.ca.certificateDer));
    EXPECT_FALSE(isCertificate(Bytes{}));
}

// OpenSSL's libraries load when trust is first judged (libcrypto) or a transfer first puts
// its verification in place (libssl).
TEST(ServerTrustTest, OpenSslLoadsWhenFirstWanted) {
    testing_support::expectLoadsWholeAndNamesAMissingLibrary<crypto::CryptoLibrary>();
    testing_support::expectLoadsWholeAndNamesAMissingLibrary<SslLibrary>();
}

}  // namespace
}  // namespace platform::net
