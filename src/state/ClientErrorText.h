#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

// What a cloud client said of a failed request, as an alert may show it. The words come from the
// service or the connection, so they are made safe first: one line of readable text (a control
// character or bytes that are no UTF-8 spelled out), an address cut to its site, since its path and
// query may carry a key or a token, a credential's value masked as the log masks it, and a length an
// alert can hold. Failures of this device's own files name the program's scratch places,
// and a page of markup is no words for a person: those, and an empty text, give `fallback`.
std::string clientErrorText(const platform::foundation::Error& error, std::string_view fallback);
