#pragma once

#include <dlfcn.h>

namespace velt::testing {

// For its lifetime, what this thread does among a person's items is another program's or device's
// doing (a save over a file, a removal, a test's own set-up and clean-up), not the program's: the
// check of destroying calls preloaded into every test (tests/support/RemovalCheck.c) lets it through.
// Everything else on the thread, and everything on the others, is still checked.
class OtherProgram {
public:
    OtherProgram() { say(1); }
    ~OtherProgram() { say(0); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

private:
    static void say(int entering) {
        using Hook = void (*)(int);
        static const Hook hook = reinterpret_cast<Hook>(::dlsym(RTLD_DEFAULT, "velt_removal_check_other_program"));
        if (hook) hook(entering);
    }
};

}  // namespace velt::testing
