/*
 * Sixteen style presets, each of which fills a develop_settings record. Every preset calls begin
 * first, which names the style and resets both the HSL and RGB filters. It then sets its own
 * values through small helpers, each of which writes a value and turns on the flag of the step
 * that value belongs to. begin must run first, because its resets would wipe any value set before
 * it.
 */
#include "imaging/develop/styles.h"

namespace pix {

namespace {

// The common start: the name, then both filters reset.
void begin(develop_settings& s, const char* name) {
    // The name is stored as given; the preset functions pass fixed lowercase names.
    s.style = name;
    s.hsl.reset();
    s.rgb.reset();
}

// Sets the saturation of the all-colours HSL record and turns on the RGBCYM saturation step. Later
// per-colour saturations, as in landscape or sepia brown, rely on this flag having been set here.
void saturation(develop_settings& s, double value) {
    s.hsl.all_hsl.saturation = value;
    s.hsl.enable_saturation_rgbcym = true;
}

// Only the amount varies between presets; the radius is fixed at 0.5 and the threshold at 0.
void sharpen(develop_settings& s, double amount) {
    unsharp_mask_parameters& m = s.hsl.unsharp_mask;
    m.enabled = true;
    m.radius = 0.5;
    m.threshold = 0.0;
    m.amount = amount;
}

// Mirrors sharpen for the soften record, with the same fixed radius and threshold.
void soften(develop_settings& s, double amount) {
    soften_parameters& m = s.hsl.soften;
    m.enabled = true;
    m.radius = 0.5;
    m.threshold = 0.0;
    m.amount = amount;
}

void vignette(develop_settings& s, double amount, double midpoint) {
    s.hsl.vignetting_filter.enabled = true;
    s.hsl.vignetting_filter.amount = amount;
    s.hsl.vignetting_filter.midpoint = midpoint;
}

void temperature(develop_settings& s, double kelvin) {
    s.hsl.temperature = kelvin;
    s.hsl.enable_white_balance = true;
}

// A tone value of the RGB filter, which turns the tone step on.
void tone(develop_settings& s, double rgb_filter::*member, double value) {
    // The pointer to member lets one helper write any double tone field. For example, tone(s,
    // &rgb_filter::contrast, 10) sets s.rgb.contrast to 10 and enables tone.
    s.rgb.*member = value;
    s.rgb.enable_tone = true;
}

}  // namespace

void set_style_automatic(develop_settings& s) {
    begin(s, "automatic");
    // The only preset that turns on auto level; its gamma of 2.5 brightens, since positive gamma
    // brightens.
    s.rgb.enable_auto_level = true;
    tone(s, &rgb_filter::gamma, 2.5);
}

void set_style_standard(develop_settings& s) {
    begin(s, "standard");
    saturation(s, 8);
    sharpen(s, 25);
}

void set_style_portrait(develop_settings& s) {
    begin(s, "portrait");
    saturation(s, 14);
    sharpen(s, 10);
}

void set_style_landscape(develop_settings& s) {
    begin(s, "landscape");
    saturation(s, 8);
    // These override the green and blue saturations on top of the general 8. They need no flag of
    // their own because saturation() has already set it.
    s.hsl.green_hsl.saturation = 80;
    s.hsl.blue_hsl.saturation = 80;
    sharpen(s, 50);
    tone(s, &rgb_filter::contrast, 10);
}

void set_style_neutral(develop_settings& s) {
    begin(s, "neutral");
    saturation(s, 2);
    tone(s, &rgb_filter::contrast, 2);
}

void set_style_faithful(develop_settings& s) {
    begin(s, "faithful");
    tone(s, &rgb_filter::contrast, 2);
}

void set_style_monochrome(develop_settings& s) {
    begin(s, "monochrome");
    saturation(s, -100);
    sharpen(s, 75);
    tone(s, &rgb_filter::contrast, 10);
}

void set_style_bleach_bypass(develop_settings& s) {
    begin(s, "bleach bypass");
    saturation(s, -20);
    tone(s, &rgb_filter::contrast, 5);
}

void set_style_vivid(develop_settings& s) {
    begin(s, "vivid");
    saturation(s, 50);
}

void set_style_holga(develop_settings& s) {
    begin(s, "holga");
    saturation(s, -16);
    temperature(s, 6000);
    vignette(s, -100, 60);
    tone(s, &rgb_filter::gamma, 1.25);
}

void set_style_hipster(develop_settings& s) {
    begin(s, "hipster");
    tone(s, &rgb_filter::contrast, 2);
}

void set_style_sepia_brown(develop_settings& s) {
    begin(s, "sepia brown");
    saturation(s, -100);
    // Applied after saturation(), which has already turned on the saturation step this value
    // depends on.
    s.hsl.highlights_hsl.saturation = -100;
    temperature(s, 6400);
    sharpen(s, 75);
    tone(s, &rgb_filter::contrast, 14);
    tone(s, &rgb_filter::brightness, 8);
    tone(s, &rgb_filter::gamma, 0.7);
    tone(s, &rgb_filter::highlights, -49);
    tone(s, &rgb_filter::midtones, -8);
}

void set_style_sepia_blue(develop_settings& s) {
    begin(s, "sepia blue");
    saturation(s, -100);
    temperature(s, 4235);
    sharpen(s, 75);
    tone(s, &rgb_filter::contrast, 4);
    tone(s, &rgb_filter::brightness, -4);
    tone(s, &rgb_filter::gamma, 0.88);
    tone(s, &rgb_filter::midtones, 50);
    tone(s, &rgb_filter::shadows, -10);
}

void set_style_sepia(develop_settings& s) {
    begin(s, "sepia");
    saturation(s, -100);
    temperature(s, 7000);
    sharpen(s, 75);
    tone(s, &rgb_filter::contrast, 10);
}

void set_style_portrait_vignette(develop_settings& s) {
    begin(s, "portrait vignette");
    saturation(s, 8);
    sharpen(s, 10);
    vignette(s, -80, 40);
}

void set_style_portrait_soften(develop_settings& s) {
    begin(s, "portrait soften");
    saturation(s, -16);
    temperature(s, 6000);
    soften(s, 50);
    tone(s, &rgb_filter::gamma, 1.25);
}

}  // namespace pix
