#pragma once

// Makes the application's delegate and screen classes known by name (the main interface file and the
// container build screens by class name). Called once by the program's entry and by the tests.
void registerShellClasses();
