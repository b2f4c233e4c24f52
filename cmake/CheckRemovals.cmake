# A quick first look, run as a test (cmake -P, SOURCE_DIR set); the proof is where the calls are made
# (tests/support/RemovalCheck.c preloaded into every test, the emulated services' count of requests
# without a version condition). Lists every call under src/ that removes, renames over or
# trashes something (on the device; each storage's delete, trash and upload-over requests) and fails on
# any outside the removal gate and the program's private files below. Anything among
# the person's items goes through RemovalGate (the device) or StorageRequests' storage arms (the clouds;
# for the sync and the workers in services/, a layer below them, the small gates listed with them), each
# taking the record the person saw or the record of exactly what the program wrote or synced.
#
# A service's move or rename never replaces what has the name there (each answers a clash instead), so
# it is no removal and is not listed here; a device rename that refuses a taken name
# (renameat2 with RENAME_NOREPLACE) neither.

cmake_minimum_required(VERSION 3.20)

set(calls
  # The device.
  "(std::filesystem|fs)::(remove|remove_all|rename)[ \t]*\\("
  "(^|[^A-Za-z0-9_:])::(unlink|unlinkat|rmdir|rename|renameat|remove)[ \t]*\\("
  "renameat2[ \t]*\\("
  "FileManager::(removeItem|removeEmptyFolder)[ \t]*\\("
  # Dropbox: a delete; an upload over the rev it names (a new file's upload says std::nullopt).
  "(\\.|->)(deletePath|deleteItemWithId)[ \t]*\\("
  "(\\.|->)uploadFile[ \t]*\\("
  # SkyDrive: a delete; an upload over what has the name.
  "(\\.|->)deleteWithPath[ \t]*\\("
  "LiveOverwriteOption::Overwrite"
  # Google Drive: a delete, a trash, new content over a file.
  "queryForFiles(Delete|Trash|UpdateContent)WithFileId[ \t]*\\(")
# Lines that match a pattern above but neither remove nor replace.
set(harmless
  "RENAME_NOREPLACE"     # refuses a taken name
  "uploadFile\\([^;]*std::nullopt")  # a new file's upload: a clash stores it under a new name

# The gate itself: the only code left to act on the person's items.
set(gate
  src/state/RemovalGate.cpp             # the device's raw calls, each behind its record's check
  src/actions/StorageRequests_Dropbox.cpp      # each storage's requests, sent once the record
  src/actions/StorageRequests_SkyDrive.cpp     # is compared (whileListed, parent_rev, If-Match)
  src/actions/StorageRequests_GoogleDrive.cpp
  # The same gate for the sync and the workers below the file actions' requests (services/), each
  # taking its record:
  src/services/DriveListedRemoval.cpp    # a Drive item as listed, read just before (id, folder, kind, trash, checksum)
  # Dropbox requests from below StorageRequests (the two-way folder sync, the folder upload): a file
  # deleted or uploaded over only by the revision recorded (the sync's, or the program's own upload's
  # answer), a folder deleted by the id it was read under once what it holds matched the record, a new
  # file sent only to a free name.
  src/services/DropboxRecordedRequests.cpp)

# The program's private files, which no person or other device writes: its journals, logs, keychain,
# preferences and its own temporary files under Library, and the emulated services' own store.
set(private
  src/platform/foundation/AtomicFile.cpp     # a record written whole: its own temporary over itself
  src/platform/foundation/LogFile.cpp        # the log's rotation
  src/platform/foundation/Keychain.cpp       # a keychain item
  src/platform/foundation/UserDefaults.cpp   # unreadable preferences set aside
  src/platform/foundation/AppHome.cpp        # the home's temporary folder and unfinished records, swept at start
  src/platform/foundation/AppHomeLock.cpp    # the running program's lock
  src/state/JournalFolder.cpp                # a finished journal record
  src/state/WrittenLog.cpp                   # a finished replace's record of what it wrote
  src/services/SyncStatusStore.cpp           # the sync's status and journal
  src/state/ScratchFolder.cpp                # Documents/TempFilesFolder and TempFolder: never listed, no one else writes there
  src/web/PageServer_Files.cpp               # a picture the page uploaded into the camera's scratch folder
  # Files a call makes a moment before under a hidden mkstemp name of its own, marked as the program's
  # scratch, and names or removes before it returns or is dropped: no listing shows them.
  src/platform/zip/ZipArchiveWriter.cpp      # the zip's output, growing beside its destination, dropped unfinished
  src/platform/zip/WholeArchive.cpp          # the zip's finished output, dropped before it took its name
  src/platform/zip/PendingFile.cpp           # an unzipped entry, inside the unzip's own scratch folder: named there, over an earlier entry of that name
  src/platform/media/NewFileWriter.cpp       # a new photo's bytes, before they take a free name
  src/platform/net/PartialFile.cpp           # a download's bytes, before they take a free name
  src/platform/foundation/FileManager.cpp    # a temporary file's copy on another disk, before it takes a free name
  # A move into a free name, never over an item: a file's old name once linked under the new one; a
  # folder, where the file system has no RENAME_NOREPLACE, once the name is seen free.
  src/platform/foundation/DeviceRename.cpp
  src/web/EmulatedClouds.cpp                 # the emulated services' own store (a stand-in for the services' disks)
  src/web/EmulatedClouds_Seed.cpp)


function(count_calls file out)
  file(STRINGS "${SOURCE_DIR}/${file}" lines)
  set(found "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    set(hit FALSE)
    foreach(call IN LISTS calls)
      if(line MATCHES "${call}")
        set(hit TRUE)
      endif()
    endforeach()
    foreach(pass IN LISTS harmless)
      if(line MATCHES "${pass}")
        set(hit FALSE)
      endif()
    endforeach()
    if(hit)
      string(STRIP "${line}" line)
      string(REPLACE ";" "," line "${line}")  # shown, not a list separator
      list(APPEND found "${file}:${number}: ${line}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

set(faults "")
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
# The clients' own definitions of their requests send nothing by themselves.
list(FILTER files EXCLUDE REGEX "^src/platform/clouds/")
foreach(file IN LISTS files)
  if(file IN_LIST gate OR file IN_LIST private)
    continue()
  endif()
  count_calls("${file}" found)
  list(APPEND faults ${found})
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Removals outside the gate (RemovalGate, StorageRequests' storage arms, the services' gates):\n  ${text}")
endif()
