#pragma once

#include <string>

#include "actions/FolderAddress.h"
#include "cloud-emulator/FaultInjector.h"
#include "platform/net/CurlTransport.h"
#include "state/Storage.h"

namespace velt::testing {

// What stops a transfer's request to a service, as a person meets it: the service asks to wait an
// hour, the line stalls, the answer never begins, the service fails (500).
enum class LineFault { LongWait, Stall, NoAnswer, ServiceFails };

inline constexpr LineFault kLineFaults[] = {LineFault::LongWait, LineFault::Stall, LineFault::NoAnswer,
                                            LineFault::ServiceFails};

inline std::string lineFaultName(LineFault fault) {
    switch (fault) {
        case LineFault::LongWait: return "the service asks to wait an hour";
        case LineFault::Stall: return "the transfer stalls";
        case LineFault::NoAnswer: return "the answer never begins";
        case LineFault::ServiceFails: return "the service answers 500";
    }
    return {};
}

// Every try of the requests whose path holds `request` meets `fault`, until the faults are cleared;
// the first `passing` of them are served as they are.
inline void injectLineFault(cloud_emulator::FaultInjector& faults, LineFault fault, const std::string& request, int passing = 0) {
    const platform::net::CurlOptions limits;
    if (passing > 0) faults.passNext(request, passing);
    switch (fault) {
        case LineFault::LongWait: faults.failNext(request, 50, 429, "3600"); break;
        case LineFault::Stall: faults.breakLineNext(request, 50, platform::net::crawlingTransferError(limits)); break;
        case LineFault::NoAnswer: faults.breakLineNext(request, 50, platform::net::unansweredRequestError(limits)); break;
        case LineFault::ServiceFails: faults.failNext(request, 50, 500); break;
    }
}

// The line the person reads under the screen's words when `fault` stopped a request to `service`.
inline std::string causeLine(LineFault fault, Storage service) {
    switch (fault) {
        case LineFault::LongWait: return "The service is busy and asked to wait 60 minutes before trying again.";
        case LineFault::Stall: return "The transfer was stopped: it moved less than 1 KB a second for 60 seconds.";
        case LineFault::NoAnswer: return "The service gave no answer within 600 seconds.";
        case LineFault::ServiceFails:
            switch (service) {
                case Storage::Dropbox: return "The Dropbox server answered with status 500.";
                case Storage::SkyDrive: return "The request failed with status 500.";
                case Storage::GoogleDrive: return "Google Drive answered with HTTP status 500.";
                case Storage::Device: break;
            }
            break;
    }
    return {};
}

// A copy or move between two storages whose one request fails, and what its screen then says: its title,
// and its words, which the cause's line follows.
struct FailingPair {
    Storage source;
    Storage destination;
    bool move;
    // The request that fails, and the storage whose service answers it.
    const char* failing;
    Storage service;
    const char* title;
    const char* words;
    // Requests of the failing kind served before the one that fails: the check of the folder chosen
    // after the file, the read of the item a move is bound to.
    int passing = 0;
    // The file stood in the folder chosen when its request failed (the words say so): a check after it.
    bool arrives = false;

    std::string messageOn(LineFault fault) const { return std::string(words) + "\n" + causeLine(fault, service); }
    std::string describe(LineFault fault) const {
        return std::string(storageTitle(source)) + " to " + std::string(storageTitle(destination)) + (move ? " move, " : " copy, ") +
               lineFaultName(fault);
    }
};

}  // namespace velt::testing
