#pragma once

#include <nlohmann/json.hpp>

#include "Platform/Geometry/CGAffineTransform.h"
#include "Platform/Geometry/CGSize.h"

namespace tamrin {

// The stored form of a size (points or pixels, as the field's owner defines).
struct CodableCGSize {
  double width = 0;
  double height = 0;

  CodableCGSize() = default;
  CodableCGSize(double width, double height) : width(width), height(height) {}
  explicit CodableCGSize(const platform::CGSize& size) : width(size.width), height(size.height) {}
  platform::CGSize size() const { return platform::CGSize{width, height}; }

  // True unless both sides are positive; NaN counts as degenerate.
  bool isDegenerate() const { return !(width > 0 && height > 0); }
  bool operator==(const CodableCGSize&) const = default;
};

// The stored form of an affine transform: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct CodableCGAffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  CodableCGAffineTransform() = default;
  CodableCGAffineTransform(double a, double b, double c, double d, double tx, double ty)
      : a(a), b(b), c(c), d(d), tx(tx), ty(ty) {}
  explicit CodableCGAffineTransform(const platform::CGAffineTransform& t)
      : a(t.a), b(t.b), c(t.c), d(t.d), tx(t.tx), ty(t.ty) {}
  platform::CGAffineTransform affine() const { return platform::CGAffineTransform{a, b, c, d, tx, ty}; }

  // Exact: no tolerance.
  bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
  bool operator==(const CodableCGAffineTransform&) const = default;
};

nlohmann::json toJson(const CodableCGSize& size);
// Strict: both keys required as numbers; values are not checked.
CodableCGSize codableCGSizeFromJson(const nlohmann::json& json);

nlohmann::json toJson(const CodableCGAffineTransform& transform);
// Strict: all six keys required as numbers.
CodableCGAffineTransform codableCGAffineTransformFromJson(const nlohmann::json& json);

}  // namespace tamrin
