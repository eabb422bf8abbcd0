/*
 * Maps a page's dialog resource to its help topic; the About and Acknowledgements pages share one
 * topic, and unknown ids get the overview.
 */
#include "help_topics.h"

#include "res/resource.h"

namespace plenvok::app {

const wchar_t* helpTopicForPage(int pageTemplateId) {
  switch (pageTemplateId) {
    case IDD_ENCODE: return L"encode_page.htm";
    case IDD_DECODE: return L"decode_page.htm";
    case IDD_INSTALLER: return L"installer_page.htm";
    case IDD_ABOUT:
    case IDD_ACKNOWLEDGEMENTS: return L"about_pages.htm";
    default: return L"overview.htm";
  }
}

}  // namespace plenvok::app
