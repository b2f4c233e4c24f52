#!/usr/bin/env python3
"""check-library-includes.py [FOLDER...]: names each header of the project that uses a name of the C++
standard library (or of JSON's or GoogleTest's namespace) without including, itself or through the project's headers it includes, the header
that declares it.

scripts/check-headers.sh parses every header on its own but with the libraries' headers precompiled,
so that check would pass a header that forgot <vector>; this one reads the text instead. It asks for
a header that declares the name, not one that happens to bring it along in this library's version.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDERS = sys.argv[1:] or ["src", "tools", "tests", "bench"]
# Where a quoted include is looked for, after the including header's own folder.
INCLUDE_PATHS = ["src", "tools", "tests", "tests/actions", "bench/common", "bench/transfer"]

# A name of the standard library -> the headers any of which declares it.
DECLARED_IN = {}
for headers, names in [
    ("string", "string wstring u8string to_string stoi stol stoll stoul stoull stod getline"),
    ("string_view string", "string_view"),
    ("vector", "vector"),
    ("optional", "optional nullopt nullopt_t make_optional"),
    ("map", "map multimap"),
    ("set", "set multiset"),
    ("unordered_map", "unordered_map"),
    ("unordered_set", "unordered_set"),
    ("functional", "function hash reference_wrapper invoke"),
    ("memory", "unique_ptr shared_ptr weak_ptr make_shared make_unique enable_shared_from_this allocate_shared"),
    ("filesystem", "filesystem"),
    ("chrono", "chrono"),
    ("mutex", "mutex lock_guard unique_lock scoped_lock recursive_mutex once_flag call_once"),
    ("condition_variable", "condition_variable"),
    ("thread", "thread jthread this_thread"),
    ("atomic", "atomic atomic_flag memory_order"),
    ("array", "array"),
    ("deque", "deque"),
    ("list", "list"),
    ("variant", "variant monostate visit holds_alternative get_if"),
    ("span", "span"),
    ("tuple", "tuple tie make_tuple apply"),
    ("system_error", "error_code error_category generic_category system_category system_error errc error_condition"),
    ("sstream", "ostringstream istringstream stringstream"),
    ("fstream", "ifstream ofstream fstream"),
    ("iostream", "cout cerr cin clog"),
    ("stdexcept", "runtime_error logic_error invalid_argument out_of_range length_error"),
    ("future", "future promise async shared_future"),
    ("latch", "latch"),
    ("limits", "numeric_limits"),
    ("random", "mt19937 mt19937_64 random_device uniform_int_distribution uniform_real_distribution"),
    ("compare", "strong_ordering weak_ordering partial_ordering"),
    ("charconv", "from_chars to_chars"),
    ("bit", "bit_cast"),
    ("numeric", "accumulate iota"),
]:
    for name in names.split():
        DECLARED_IN[name] = set(headers.split())

# The two other libraries precompiled for that check, by their namespaces.
OTHER_LIBRARIES = {
    "nlohmann": {"nlohmann/json.hpp", "nlohmann/json_fwd.hpp"},
    "testing": {"gtest/gtest.h", "gmock/gmock.h"},
}
USE = re.compile(r"\bstd::([A-Za-z_][A-Za-z0-9_]*)")
OTHER_USE = re.compile(r"\b(nlohmann|testing)::")
QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
ANGLED = re.compile(r"^\s*#\s*include\s*<([^>]+)>", re.M)
# Comments and literals, so that a word in them is no use of a name.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def resolve(including, name):
    for folder in [os.path.dirname(including)] + [os.path.join(ROOT, p) for p in INCLUDE_PATHS]:
        candidate = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(candidate):
            return candidate
    return None


libraries_of = {}


def libraries_reached(path, visiting=()):
    """The angle-bracket headers a project file includes, itself and through its quoted includes."""
    if path in libraries_of:
        return libraries_of[path]
    text = read(path)
    reached = set(ANGLED.findall(text))
    for name in QUOTED.findall(text):
        included = resolve(path, name)
        if included and included not in visiting:
            reached |= libraries_reached(included, visiting + (path,))
    libraries_of[path] = reached
    return reached


faults = []
for folder in FOLDERS:
    for directory, _, files in os.walk(os.path.join(ROOT, folder)):
        for file in sorted(files):
            if not file.endswith(".h"):
                continue
            path = os.path.join(directory, file)
            code = NOT_CODE.sub(" ", read(path))
            reached = libraries_reached(path)
            missing = {}
            for name in USE.findall(code):
                wanted = DECLARED_IN.get(name)
                if wanted and not wanted & reached:
                    missing.setdefault(sorted(wanted)[0], name)
            for library in sorted(set(OTHER_USE.findall(code))):
                wanted = OTHER_LIBRARIES[library]
                if not wanted & reached:
                    missing.setdefault(sorted(wanted)[0], library + "::")
            for header, name in sorted(missing.items()):
                shown = name if name.endswith("::") else "std::" + name
                faults.append(f"{os.path.relpath(path, ROOT)}: {shown} without <{header}>")

if faults:
    print("These headers use a library's name without including its header:")
    print("\n".join(faults))
    sys.exit(1)
print("Every header includes the library headers of the names it uses.")
