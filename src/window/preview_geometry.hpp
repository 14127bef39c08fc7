#pragma once

#include "pipeline/sharp_source.hpp"

namespace orvante {

// Where a rendition of iw x ih lands in a tw x th view: its drawn size and the
// top-left corner of the drawing.
struct PreviewPlacement {
  int rw = 1;
  int rh = 1;
  int x0 = 0;
  int y0 = 0;
  friend bool operator==(const PreviewPlacement&, const PreviewPlacement&) = default;
};

// The smaller of tw / iw and th / ih; 1.0 when that is not a positive number
// (an empty rendition side included).
double fit_scale(int tw, int th, int iw, int ih);

// A side times scale, cut toward zero, at least 1.
int scaled_side(int side, double scale);

// (t - r) halved, rounded toward minus infinity.
int centred_offset(int t, int r);

// The drawn size (fit scale times zoom) of the rendition.
PreviewPlacement preview_drawn_size(int tw, int th, int iw, int ih, double zoom);

// Fit, zoom and centring as the preview draws: the size from the zoom at the
// time of the callback, the corner from the pan at the time of the drawing.
PreviewPlacement place_preview(int tw, int th, int iw, int ih, double zoom, int pan_x, int pan_y);

// One wheel step of the zoom: +1 in, -1 out, by a tenth, held to 0.5 .. 5.0
// and kept on whole hundredths so that repeated steps stay on the tenths.
double zoom_step(double zoom, int direction);

// The part of a picture drawn at placement p worth drawing in a tw x th
// view: what the view shows, widened by an eighth of the view on each side
// so that a short drag finds it drawn (a wider part costs its area again
// in every drawing from memory); counted from the drawn picture's
// top-left corner, empty when the picture lies wholly outside.
PixelRect view_region(const PreviewPlacement& p, int tw, int th);

// Whether drawing at placement p enlarges a rendition of iw x ih.
bool enlarges(const PreviewPlacement& p, int iw, int ih);

// A view side for the read-ahead: at least 100.
int read_ahead_side(int side);

// Where the centre of a view t wide falls on a picture drawn r wide from x0:
// a fraction of the picture's side (outside 0 .. 1 beyond its edges).
double centre_fraction(int t, int x0, int r);

// The same point, fraction f of a side of old_side source pixels, on a
// picture whose side is new_side: the same pixel, held inside the picture.
// A side not known (0 or less) keeps the fraction, held to 0 .. 1.
double carried_fraction(double f, int old_side, int new_side);

// The pan that brings fraction f of a picture drawn r wide to the centre of
// a view t wide.
int pan_for_centre(int t, int r, double f);

}  // namespace orvante
