/*
 * Fills the root folder of the emulated cloud services with demo accounts when that folder does
 * not exist yet. seedOnFirstStart builds the whole tree in a staging folder next to the root and
 * renames it into place at the end. In between, seedInto takes the accounts one by one:
 * writeDemoFiles puts the source files into a scratch folder, demoTree maps them to places in the
 * account, and the service's seed function stores them. The first failure ends the run, and its
 * message travels back through seedError.
 */
#include <array>
#include <cstdint>
#include <vector>

#include "cloud-emulator/AccountSeed.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/media/Bitmap.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/Bundle.h"
#include "platform/zip/ZipArchiveWriter.h"
#include "web/EmulatedClouds.h"

namespace velt::web {

namespace fs = std::filesystem;
using cloud_emulator::SeedItem;
using platform::foundation::Error;
using platform::foundation::Status;

namespace {

// These names tie the steps together: writeDemoFiles creates files under them and demoTree looks
// for the same names, so a rename here covers both. The manual's name must also match the file in
// the bundle's resources.
constexpr const char* kManualName = "Quick Start Manual.pdf";
constexpr const char* kWelcomeName = "Welcome.txt";
constexpr const char* kPictureName = "Sunset.png";
constexpr const char* kArchiveName = "Demo Archive.zip";
constexpr const char* kPhotosFolder = "Photos";

// Puts one common prefix on a message. Errors from writeDemoFiles already carry it, so seedInto
// passes those on unchanged and wraps just the ones from the seed functions.
Error seedError(const std::string& message) {
    return Error{"EmulatedClouds", 1, "The demo cloud accounts could not be made: " + message};
}

// A small picture made here rather than shipped: a sky fading into an orange horizon.
platform::media::Bitmap sunset() {
    constexpr int kWidth = 160;
    constexpr int kHeight = 120;
    platform::media::Bitmap picture(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        // t runs from 0 in the top row to 255 in the bottom one, which is why the divisor is
        // kHeight - 1. The first three channels go from 40, 80, 170 to 255, 150, 40; row 60 has t
        // = 128 and gets 147, 115, 105.
        const int t = y * 255 / (kHeight - 1);
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* pixel = picture.pixel(x, y);
            pixel[0] = static_cast<std::uint8_t>(40 + t * 215 / 255);
            pixel[1] = static_cast<std::uint8_t>(80 + t * 70 / 255);
            pixel[2] = static_cast<std::uint8_t>(170 - t * 130 / 255);
            pixel[3] = 255;
        }
    }
    return picture;
}

std::string welcomeText(const std::string& service) {
    return "Welcome to the emulated " + service + " account of Velt Files.\n\n"
           "These files are kept on this computer, inside the application home, and never reach the real " +
           service + ".\nThey were made once, on the first start with emulated clouds; change them as you like.\n";
}

// The demo tree of one account, a folder listed before what it holds.
std::vector<SeedItem> demoTree(const fs::path& files) {
    // An item with an empty source and type is a folder. The others point at files on disk, so the
    // folder passed in must stay in place until the seed function has returned.
    const std::string demo = EmulatedClouds::kDemoFolderName;
    return {
        {{demo}, {}, {}},
        {{demo, kWelcomeName}, files / kWelcomeName, "text/plain"},
        {{demo, kManualName}, files / kManualName, "application/pdf"},
        {{demo, kPhotosFolder}, {}, {}},
        {{demo, kPhotosFolder, kPictureName}, files / kPictureName, "image/png"},
        {{demo, kArchiveName}, files / kArchiveName, "application/zip"},
    };
}

struct DemoAccount {
    const char* folder;  // as mountStandardServices lays the services out below the emulator's root
    const char* service;
    Status (*seed)(const fs::path& serviceRoot, const std::vector<SeedItem>& items);
};

// Seeded in this order, and a failure in one account gives up all three, since they share one
// staging folder.
constexpr std::array<DemoAccount, 3> kAccounts{{
    {"dropbox", "Dropbox", &cloud_emulator::seedDropboxAccount},
    {"graph", "SkyDrive", &cloud_emulator::seedGraphAccount},
    {"gdrive", "Google Drive", &cloud_emulator::seedDriveAccount},
}};

}  // namespace

Status EmulatedClouds::seedOnFirstStart() const {
    std::error_code ec;
    // The presence of the folder is the whole test: an empty one counts as seeded too, and
    // deleting it brings the demo accounts back at the next start.
    if (fs::is_directory(m_root, ec)) return Status::success();
    if (fs::exists(m_root, ec)) return seedError(m_root.string() + " is not a folder.");
    // The accounts are built beside their place and renamed into it whole, so a start that fails
    // half-way leaves nothing that a later start would mistake for accounts already seeded.
    const fs::path staging = m_root.parent_path() / (m_root.filename().string() + ".seeding");
    // A run that was cut short may have left its staging folder behind; starting from an empty one
    // keeps its remains out of the new accounts.
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    if (ec) return seedError("cannot make " + staging.string() + ": " + ec.message());
    Status seeded = seedInto(staging);
    if (seeded) {
        fs::rename(staging, m_root, ec);
        if (ec) seeded = seedError("cannot move " + staging.string() + " into place: " + ec.message());
    }
    // Also covers a failed rename. The clean-up's own error is dropped so that the caller gets the
    // first one.
    if (!seeded) fs::remove_all(staging, ec);
    return seeded;
}

Status EmulatedClouds::seedInto(const fs::path& staging) const {
    for (const auto& account : kAccounts) {
        // The scratch folder lies within staging, so when a step fails it goes away together with
        // the rest.
        const fs::path files = staging / (std::string(".demo-") + account.folder);
        if (auto written = writeDemoFiles(files, account.service); !written) return written;
        if (auto stored = account.seed(staging / account.folder, demoTree(files)); !stored)
            return seedError(stored.error().message);
        std::error_code ec;
        // The items name these files as their sources, so they can go once the seed function is
        // done with them. Left here, the folder would be moved into the root along with the
        // accounts.
        fs::remove_all(files, ec);
    }
    return Status::success();
}

Status EmulatedClouds::writeDemoFiles(const fs::path& folder, const std::string& service) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return seedError("cannot make " + folder.string() + ": " + ec.message());
    if (auto written = platform::foundation::AtomicFile::write(folder / kWelcomeName, welcomeText(service)); !written)
        return seedError(written.error().message);

    auto png = platform::media::ImageCodec::encodePng(sunset());
    if (!png) return seedError(png.error().message);
    if (auto written = platform::foundation::AtomicFile::write(folder / kPictureName, png.value()); !written)
        return seedError(written.error().message);

    const fs::path manual = platform::ui::Bundle::resourcesFolder() / kManualName;
    fs::copy_file(manual, folder / kManualName, fs::copy_options::overwrite_existing, ec);
    if (ec) return seedError("cannot copy " + manual.string() + ": " + ec.message());

    // The archive packs the welcome text and the picture written above, so it has to come after
    // them. Each step runs only if the one before it succeeded, and a failure before close
    // discards the archive. Inside it the picture lies under Photos, as it does in the account.
    platform::zip::ZipArchiveWriter archive;
    Status zipped = archive.open(folder / kArchiveName);
    if (zipped) zipped = archive.addFile(folder / kWelcomeName, kWelcomeName);
    if (zipped) zipped = archive.addFile(folder / kPictureName, std::string(kPhotosFolder) + "/" + kPictureName);
    if (zipped) zipped = archive.close();
    else archive.discard();
    return zipped ? Status::success() : seedError(zipped.error().message);
}

}  // namespace velt::web
