#include "picture_maker.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "bmp_encode.hpp"

namespace orvante_sim {

using vips::VImage;

namespace {

constexpr int kNoiseTile = 512;
// The scene is drawn at 1/8 of the output size and enlarged: smooth content
// does not need full resolution, and this keeps 6000x4000 at two per second.
constexpr int kBaseScale = 8;

VImage noise_band(int seed, double sigma) {
  return VImage::gaussnoise(kNoiseTile, kNoiseTile,
                            VImage::option()->set("sigma", sigma)->set("mean", 0.0)->set("seed", seed));
}

std::string to_buffer(const VImage& img, const char* suffix, vips::VOption* opts) {
  void* buf = nullptr;
  std::size_t len = 0;
  img.write_to_buffer(suffix, &buf, &len, opts);
  std::unique_ptr<void, decltype(&g_free)> owner(buf, &g_free);
  return std::string(static_cast<const char*>(buf), len);
}

// The sequence number from the digit masks, scaled to fit max_w x max_h.
VImage draw_label(const std::array<VImage, 10>& digits, long long number, int max_w, int max_h) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%04lld", number);
  int cell_w = 0, cell_h = 0;
  for (const VImage& d : digits) {
    cell_w = std::max(cell_w, d.width());
    cell_h = std::max(cell_h, d.height());
  }
  // Digits sit on a common baseline in cells of one width.
  VImage label = VImage::black(cell_w * n, cell_h);
  for (int i = 0; i < n; ++i) {
    const VImage& d = digits[text[i] - '0'];
    label = label.insert(d, i * cell_w + (cell_w - d.width()) / 2, cell_h - d.height());
  }
  const double scale = std::min(static_cast<double>(max_w) / label.width(),
                                static_cast<double>(max_h) / label.height());
  return label.resize(std::max(scale, 0.01)).cast(VIPS_FORMAT_UCHAR);
}

// Chroma at half resolution (4:2:0), as cameras write it, at every quality:
// the library would keep full chroma from Q 90 up, which costs 40 % more
// encoding time and is not what the viewer meets in the field.
vips::VOption* jpeg_options(int quality) {
  return VImage::option()->set("Q", quality)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON);
}

// Upright scene at base resolution: sRGB uchar, 3 bands, or 4 with alpha.
VImage draw_scene(const std::array<VImage, 10>& digits, int bw, int bh, long long number, bool alpha) {
  std::mt19937 rng(static_cast<unsigned>(number * 2654435761u + 12345u));
  std::uniform_real_distribution<double> u(0.0, 1.0);

  VImage xy = VImage::xyz(bw, bh);
  VImage x = xy[0] * (1.0 / (bw - 1));
  VImage y = xy[1] * (1.0 / (bh - 1));
  const double aspect = static_cast<double>(bw) / bh;

  // A dominant hue per picture, stepping far enough that neighbours differ.
  const double hue = std::fmod(static_cast<double>(number) * 67.0, 360.0);
  VImage lightness = x * 19.5 + (1.0 - y) * 10.5 + 30.0;
  VImage chroma = y * 15.0 + 28.0;
  VImage hue_field = x * 50.0 - y * 25.0 + hue;
  for (int i = 0; i < 6; ++i) {
    const double cx = u(rng) * aspect, cy = u(rng), r = 0.08 + 0.3 * u(rng);
    VImage dx = x * aspect - cx, dy = y - cy;
    VImage blob = ((dx * dx + dy * dy) * (-1.0 / (r * r))).exp();
    lightness = lightness + blob * (-12.0 + 42.0 * u(rng));
    chroma = chroma + blob * (10.0 * u(rng));
    hue_field = hue_field + blob * (-60.0 + 120.0 * u(rng));
  }
  VImage lch = VImage::bandjoin({lightness, chroma, hue_field})
                   .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_LCH));
  VImage rgb = lch.colourspace(VIPS_INTERPRETATION_sRGB);

  // The sequence number, big, in a dark band across the lower part.
  const int band_top = bh * 79 / 100, band_h = std::max(8, bh * 17 / 100);
  VImage in_band = (y >= band_top / (bh - 1.0)) & (y < (band_top + band_h) / (bh - 1.0));
  rgb = in_band.ifthenelse(rgb * 0.35, rgb).cast(VIPS_FORMAT_UCHAR);
  VImage text = draw_label(digits, number, bw * 9 / 10, band_h * 85 / 100);
  VImage mask = text.embed((bw - text.width()) / 2, band_top + (band_h - text.height()) / 2, bw, bh);
  rgb = mask.ifthenelse(std::vector<double>{245.0, 240.0, 230.0}, rgb,
                        VImage::option()->set("blend", true));

  if (alpha) {
    // Opaque over the middle, fading to clear corners.
    VImage dx = (x - 0.5) * 2.0, dy = (y - 0.5) * 2.0;
    VImage d = (dx * dx + dy * dy).pow(0.5) * (1.0 / std::sqrt(2.0));
    VImage a = ((1.0 - d) * (255.0 / 0.35)).cast(VIPS_FORMAT_UCHAR);
    rgb = rgb.bandjoin(a);
  }
  return rgb;
}

}  // namespace

const char* extension_of(PictureKind kind) {
  switch (kind) {
    case PictureKind::png_alpha: return "png";
    case PictureKind::bmp: return "bmp";
    default: return "jpg";
  }
}

PictureMaker::PictureMaker() {
  // Mostly luminance noise with a little colour in it, as sensors give.
  VImage lum = noise_band(11, 4.0);
  VImage r = lum + noise_band(12, 1.5);
  VImage g = lum + noise_band(13, 1.2);
  VImage b = lum + noise_band(14, 2.0);
  // Text is drawn only here, before any other thread runs: the font
  // library's own background thread races with drawing from several of
  // ours (seen as a crash inside its font cache with four makers).
  for (int d = 0; d < 10; ++d)
    digits_[d] = VImage::text(std::string(1, static_cast<char>('0' + d)).c_str(),
                              VImage::option()->set("font", "sans bold")->set("dpi", 1200))
                     .copy_memory();
  noise_tile_ = VImage::bandjoin({r, g, b}).cast(VIPS_FORMAT_FLOAT).copy_memory();
}

VImage PictureMaker::render(const PictureRequest& req) const {
  const bool alpha = req.kind == PictureKind::png_alpha;
  const bool turned = req.kind == PictureKind::jpeg_orient6 || req.kind == PictureKind::jpeg_orient8;
  const int bw = std::max(16, req.size.width / kBaseScale);
  const int bh = std::max(16, req.size.height / kBaseScale);
  // Rendered once into memory: left lazy, the enlargement below would pull
  // the whole chain of small-image operations again for every tile.
  VImage base = draw_scene(digits_, bw, bh, req.number, alpha).copy_memory();

  // Stored pixels are turned so that applying the EXIF orientation gives
  // the upright picture: 6 means "turn 90 degrees clockwise to show".
  if (req.kind == PictureKind::jpeg_orient6) base = base.rot(VIPS_ANGLE_D270);
  if (req.kind == PictureKind::jpeg_orient8) base = base.rot(VIPS_ANGLE_D90);
  const int sw = turned ? req.size.height : req.size.width;
  const int sh = turned ? req.size.width : req.size.height;

  VImage big = base.resize(static_cast<double>(sw) / base.width(),
                           VImage::option()
                               ->set("vscale", static_cast<double>(sh) / base.height())
                               ->set("kernel", VIPS_KERNEL_LINEAR))
                   .embed(0, 0, sw, sh, VImage::option()->set("extend", VIPS_EXTEND_COPY));

  // A shifted window into the pre-rendered tile, so noise differs per picture.
  const int ox = static_cast<int>((req.number * 131) % kNoiseTile);
  const int oy = static_cast<int>((req.number * 71) % kNoiseTile);
  VImage noise = noise_tile_.replicate(sw / kNoiseTile + 2, sh / kNoiseTile + 2).crop(ox, oy, sw, sh);
  if (alpha) noise = noise.bandjoin_const({0.0});
  VImage img = (big + noise).cast(VIPS_FORMAT_UCHAR);

  if (req.solid) {
    const int cw = sw / 2, ch = sh / 2;
    const auto& c = *req.solid;
    std::vector<double> value{double(c[0]), double(c[1]), double(c[2])};
    if (alpha) value.push_back(255.0);
    VImage flat = (VImage::black(cw, ch, VImage::option()->set("bands", alpha ? 4 : 3)) + value)
                      .cast(VIPS_FORMAT_UCHAR);
    img = img.insert(flat, (sw - cw) / 2, (sh - ch) / 2);
  }
  return img.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string PictureMaker::make(const PictureRequest& req) const {
  VImage img = render(req);
  switch (req.kind) {
    case PictureKind::png_alpha:
      // Light deflate over "up"-filtered rows: a third of the time of the
      // default filters at a smaller size, for this kind of content.
      return to_buffer(img, ".png[compression=1,filter=up]", nullptr);
    case PictureKind::bmp:
      return encode_bmp(img);
    case PictureKind::jpeg_orient6:
    case PictureKind::jpeg_orient8: {
      VImage tagged = img.copy();
      tagged.set("orientation", req.kind == PictureKind::jpeg_orient6 ? 6 : 8);
      return to_buffer(tagged, ".jpg", jpeg_options(req.quality));
    }
    case PictureKind::jpeg:
      break;
  }
  return to_buffer(img, ".jpg", jpeg_options(req.quality));
}

}  // namespace orvante_sim
