// The search state of String::find and findNext lives in
// string_search.cpp; a String being destroyed must end a search of itself.
#pragma once

class String;

namespace text_detail {

// Clears the search state when it names `searched`.
void ForgetSearchOf(const String* searched);

} // namespace text_detail
