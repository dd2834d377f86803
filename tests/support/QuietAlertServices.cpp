/*
 * Shows a proxy under test a keyboard with all 256 entries zero.
 */
#include "support/QuietAlertServices.h"

void QuietAlertServices::ReadKeyboardState(uint8_t state[256]) {
    for (int i = 0; i < 256; ++i) {
        state[i] = 0;
    }
}
