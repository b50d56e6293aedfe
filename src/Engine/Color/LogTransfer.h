#pragma once

#include <array>

#include "Engine/Color/ColorCubeBaking.h"
#include "Platform/Image/Image.h"

namespace tamrin {

// S-Log3 / S-Gamut3.Cine footage converted by baked 33-point cubes: to Rec.709 through a filmic
// curve, and to BT.2020 with PQ or HLG encoding. The cubes are indexed by normalised S-Log3
// codes and hold encoded output in 0…1; each is baked once per process, when first needed.
namespace LogTransfer {

using Triple = std::array<double, 3>;

inline constexpr int cubeDimension = 33;
inline constexpr double acesFilmicExposure = 1.5;
inline constexpr double pqDiffuseWhiteNits = 203;
inline constexpr double sceneWhiteReflectance = 0.9;
inline constexpr double pqNitsPerScene = pqDiffuseWhiteNits / sceneWhiteReflectance;
inline constexpr double hlgSceneScale = (1.0 / 12.0) / sceneWhiteReflectance;

double sLog3InverseOETF(double code);
Triple sGamut3CineToRec709(double r, double g, double b);
Triple sGamut3CineToBT2020(double r, double g, double b);
double acesFilmic(double x);
double pqOETF(double normalisedLuminance);
double hlgOETF(double scene);
Triple rec709Encoded(double r, double g, double b);
Triple bt2020PQEncoded(double r, double g, double b);
Triple bt2020HLGEncoded(double r, double g, double b);

const colorcube::Table& cubeData();
const colorcube::Table& cubeDataPQ();
const colorcube::Table& cubeDataHLG();

// The image through the cube in its space; the input unchanged when the filter gives nothing.
platform::Image sLog3SGamut3ToRec709(const platform::Image& image);
platform::Image sLog3SGamut3ToBT2020PQ(const platform::Image& image);
platform::Image sLog3SGamut3ToBT2020HLG(const platform::Image& image);

}  // namespace LogTransfer

}  // namespace tamrin
