#pragma once

#include <filesystem>

#include "platform/foundation/Error.h"

namespace platform::net {

// Where the HTTPS transport finds the certificate authorities that vouch for the services' hosts:
// the bundle file and the folder libcurl was built to read (either may be empty).
struct CertificateAuthorityPlaces {
    std::filesystem::path bundleFile;
    std::filesystem::path folder;
};

CertificateAuthorityPlaces systemCertificateAuthorityPlaces();

// Fails, with a message naming the bundle and the package that provides it, when neither place
// holds a certificate: every call to a real service would then fail its certificate check.
foundation::Status checkCertificateAuthorities(const CertificateAuthorityPlaces& places);

}  // namespace platform::net
