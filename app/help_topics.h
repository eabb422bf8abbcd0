// Which topic of the help file explains which page of the sheet.
#pragma once

namespace plenvok::app {

// The topic (a page inside Plenvok_x86.chm) for the page built from the given
// dialog resource; the help file's first topic for any other id.
const wchar_t* helpTopicForPage(int pageTemplateId);

}  // namespace plenvok::app
