/*
 * Checks what counts as having certificate authorities, for both given places and the machine's
 * own. The table test builds full and empty bundles and folders under a temporary root, then
 * passes each pair of places to one check and reads its status and error text. The other test runs
 * the same check on the places the system reports, so it depends on the machine it runs on.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/net/CertificateAuthorities.h"
#include "support/TestEnvironment.h"

namespace {

using platform::net::CertificateAuthorityPlaces;
using platform::net::checkCertificateAuthorities;

// The body is four letters, so the cases that expect success can't depend on a certificate that
// parses.
constexpr const char* kCertificate = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

TEST(CertificateAuthoritiesTest, FindsABundleOrAFolderOfCertificatesAndNamesWhatIsMissing) {
    velt::testing::TestEnvironment env;
    const auto bundle = env.root() / "ca-certificates.crt";
    const auto emptyBundle = env.root() / "empty.crt";
    const auto folder = env.root() / "certs";
    const auto emptyFolder = env.root() / "no-certs";
    std::ofstream(bundle) << "# comment\n" << kCertificate;
    std::ofstream(emptyBundle).close();
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(emptyFolder);
    std::ofstream(folder / "5ad8a5d6.0") << kCertificate;
    // The contents would do as a certificate, but the name isn't a hashed one, so this folder must
    // count as holding none.
    std::ofstream(emptyFolder / "README") << kCertificate;

    struct Case {
        const char* what;
        CertificateAuthorityPlaces places;
        bool found;
    };
    const std::vector<Case> cases = {
        {"a bundle", {bundle, {}}, true},
        {"a folder of hashed certificates", {env.root() / "missing.crt", folder}, true},
        {"a missing bundle", {env.root() / "missing.crt", {}}, false},
        {"an empty bundle", {emptyBundle, emptyFolder}, false},
        {"nowhere known", {{}, {}}, false},
    };
    for (const Case& c : cases) {
        const auto status = checkCertificateAuthorities(c.places);
        EXPECT_EQ(status.ok(), c.found) << c.what;
        if (!status.ok()) {
            EXPECT_NE(status.error().message.find("\"ca-certificates\""), std::string::npos) << c.what;
            // With no bundle path given there is nothing for the message to name.
            if (!c.places.bundleFile.empty()) {
                EXPECT_NE(status.error().message.find(c.places.bundleFile.string()), std::string::npos) << c.what;
            }
        }
    }
}

// scripts/install-deps.sh installs the bundle, so the machine that builds has one.
TEST(CertificateAuthoritiesTest, TheTransportsOwnPlacesHoldCertificatesHere) {
    const CertificateAuthorityPlaces places = platform::net::systemCertificateAuthorityPlaces();
    EXPECT_FALSE(places.bundleFile.empty() && places.folder.empty());
    const auto status = checkCertificateAuthorities(places);
    EXPECT_TRUE(status.ok()) << status.error().message;
}

}  // namespace
