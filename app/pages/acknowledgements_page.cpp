/*
 * Sets up the acknowledgements page entirely in its constructor: the same four contact links as
 * the About page, plus three mark pictures, each tied to a bitmap resource and a site address.
 */
#include "pages/acknowledgements_page.h"

#include "res/resource.h"
#include "site_addresses.h"

namespace plenvok::app {

AcknowledgementsPage::AcknowledgementsPage() : ui::PropertyPage(IDD_ACKNOWLEDGEMENTS) {
  addLink(IDC_LINK_WEB, site::kProductWebSite, site::kProductWebSiteText);
  addLink(IDC_LINK_SUPPORT, site::kSupportSite, site::kSupportSiteText);
  addLink(IDC_LINK_INFO_MAIL, site::kInfoMail, site::kInfoMailText);
  addLink(IDC_LINK_SALES_MAIL, site::kSalesMail, site::kSalesMailText);
  addPictureButton(IDC_MARK_THALVEX, IDB_MARK_THALVEX, site::kThalvexPage);
  addPictureButton(IDC_MARK_FENWISP, IDB_MARK_FENWISP, site::kFenwispPage);
  addPictureButton(IDC_MARK_KESTRAWN, IDB_MARK_KESTRAWN, site::kKestrawnPage);
}

}  // namespace plenvok::app
