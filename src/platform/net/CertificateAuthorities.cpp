/*
 * Asks libcurl where it looks for certificate authorities and checks that one of those places
 * holds a PEM certificate. The bundle file is tried before the folder, and a single header line in
 * either is enough; the certificate itself is not parsed.
 */
#include "platform/net/CertificateAuthorities.h"

#include <fstream>
#include <string>
#include <system_error>

#include <curl/curl.h>

namespace platform::net {

namespace {

// A file that cannot be opened yields no lines and so counts as holding none.
bool holdsACertificate(const std::filesystem::path& file) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("-----BEGIN CERTIFICATE-----")) return true;
    return false;
}

// The folder form keeps one certificate per file, found through hash-named links.
bool folderHoldsACertificate(const std::filesystem::path& folder) {
    std::error_code ec;
    // The error code keeps a missing or unreadable folder from throwing; an error simply ends the
    // search. Only names ending in .0 are opened, so 1a2b3c4d.0 is read and cert.pem is not.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".0" && holdsACertificate(it->path())) return true;
    return false;
}

}  // namespace

CertificateAuthorityPlaces systemCertificateAuthorityPlaces() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    CertificateAuthorityPlaces places;
    // Older libcurl structs lack these two fields, so the age is checked before they are read.
    if (info && info->age >= CURLVERSION_SEVENTH) {
        if (info->cainfo) places.bundleFile = info->cainfo;
        if (info->capath) places.folder = info->capath;
    }
    return places;
}

foundation::Status checkCertificateAuthorities(const CertificateAuthorityPlaces& places) {
    if (!places.bundleFile.empty() && holdsACertificate(places.bundleFile)) return foundation::Status::success();
    if (!places.folder.empty() && folderHoldsACertificate(places.folder)) return foundation::Status::success();
    // The message names one place only, the bundle when both are set.
    const std::string where = !places.bundleFile.empty() ? places.bundleFile.string()
                              : !places.folder.empty()   ? places.folder.string()
                                                         : std::string("the system's certificate store");
    return foundation::Error{"CertificateAuthorities", 1,
                             "No certificate authorities were found at " + where +
                                 ", so Dropbox, SkyDrive and Google Drive cannot be reached securely. Install the "
                                 "\"ca-certificates\" package (apt-get install ca-certificates) and start again."};
}

}  // namespace platform::net
