// CAcknowledgementsPage: the "TradeMarks" page with acknowledgement,
// trademark and copyright lines, picture buttons and contact links.
#pragma once
#include "ui/property_page.h"

class CAcknowledgementsPage : public ui::PropertyPage {
 public:
  CAcknowledgementsPage();  // its initialisation is the base's only
};
