/*
 * Colour spaces and contexts are function-local statics handed out by reference, so callers share
 * one object of each kind. The functions taking a delivery target choose through isHDR, and
 * context and workingSpace must keep agreeing: an HDR target gets the linear BT.2020 pair, any
 * other the BT.709 pair.
 */
#include "Engine/Color/VideoRenderContext.h"

#include <cstdio>
#include <cstdlib>

namespace tamrin {

namespace VideoRenderContext {

namespace {

platform::RenderContext makeContext(const platform::ColorSpace& working) {
  platform::RenderContext::Options options;
  options.workingSpace = working;
  return platform::RenderContext(options);
}

}  // namespace

const platform::ColorSpace& rec709() {
  static const platform::ColorSpace space = platform::ColorSpace::rec709();
  return space;
}

const platform::ColorSpace& smpteC601() {
  static const platform::ColorSpace space = [] {
    auto made = colorSpaceFromICCData(SMPTEC601ICCData::bytes());
    if (!made) {
      // The profile is part of the program: failing to read it is a programming error.
      std::fputs("the embedded SMPTE C profile does not make a colour space\n", stderr);
      // The function returns a reference and so cannot report that there is no space; returning
      // here would leave nothing to refer to.
      std::abort();
    }
    return *made;
  }();
  return space;
}

const platform::ColorSpace& linearRec709() {
  static const platform::ColorSpace space = platform::ColorSpace::linearRec709();
  return space;
}

const platform::ColorSpace& linearRec2020() {
  static const platform::ColorSpace space = platform::ColorSpace::linearRec2020();
  return space;
}

const platform::RenderContext& context() {
  static const platform::RenderContext sdr = makeContext(rec709());
  return sdr;
}

const platform::RenderContext& hdrContext() {
  static const platform::RenderContext hdr = makeContext(linearRec2020());
  return hdr;
}

const platform::RenderContext& context(DeliveryTarget target) {
  return isHDR(target) ? hdrContext() : context();
}

const platform::ColorSpace& workingSpace(DeliveryTarget target) {
  return isHDR(target) ? linearRec2020() : rec709();
}

// Returned by value because the two HDR cases are temporaries, to which a reference would dangle.
// SDR leaves the switch and gets a copy of the shared space.
platform::ColorSpace outputSpace(DeliveryTarget target) {
  switch (target) {
    case DeliveryTarget::hdrPQ: return platform::ColorSpace::rec2100PQ();
    case DeliveryTarget::hdrHLG: return platform::ColorSpace::rec2100HLG();
    case DeliveryTarget::sdrRec709: break;
  }
  return rec709();
}

}  // namespace VideoRenderContext

}  // namespace tamrin
