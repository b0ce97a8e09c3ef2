#pragma once

// The program's own window classes: a name registered once per process, so that a second
// registration of the same name fails as it would for a second copy of the program's class.
// Names compare without regard to case. User-interface thread only.

#include <string>

bool RegisterWindowClass(const std::string& name);
// False when the name was not registered.
bool UnregisterWindowClass(const std::string& name);
bool IsWindowClassRegistered(const std::string& name);
