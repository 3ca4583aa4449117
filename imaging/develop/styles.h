// The sixteen named styles: presets of develop settings. Each sets the record's
// `style` to its name, resets both filters and sets its own values; the crop
// and `develop_raw` are left as they are.
#pragma once

#include "imaging/develop/develop_settings.h"

namespace pix {

void set_style_automatic(develop_settings& s);
void set_style_standard(develop_settings& s);
void set_style_portrait(develop_settings& s);
void set_style_landscape(develop_settings& s);
void set_style_neutral(develop_settings& s);
void set_style_faithful(develop_settings& s);
void set_style_monochrome(develop_settings& s);
void set_style_bleach_bypass(develop_settings& s);
void set_style_vivid(develop_settings& s);
void set_style_holga(develop_settings& s);
void set_style_hipster(develop_settings& s);
void set_style_sepia_brown(develop_settings& s);
void set_style_sepia_blue(develop_settings& s);
void set_style_sepia(develop_settings& s);
void set_style_portrait_vignette(develop_settings& s);
void set_style_portrait_soften(develop_settings& s);

}  // namespace pix
