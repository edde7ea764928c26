#pragma once

#include "screens/TQScreenServices.h"

class TQStoryboard;

// The eSIM pages: the registration guide, the QR code reader of the voucher and the register
// page.
void registerESimScreens(TQStoryboard& storyboard, const TQScreenServices& services);
