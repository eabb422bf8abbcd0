// AcknowledgementsPage: the "TradeMarks" page with acknowledgement,
// trademark and copyright lines, picture buttons and contact links.
#pragma once
#include "ui/property_page.h"

namespace plenvok::app {

class AcknowledgementsPage : public ui::PropertyPage {
 public:
  AcknowledgementsPage();  // its initialisation is the base's only
};

}  // namespace plenvok::app
