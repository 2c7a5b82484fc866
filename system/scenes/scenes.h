// The seven scene runs of the show, in the order the main flow runs them.
#pragma once

#include <cstdint>

void DissolveScene();                     // the logo grows out of a single pixel
void TitleScene();                        // flashes, fractals and the title words
void ZoomOutScene();                      // the last title picture shrinks away
void LandscapeScene(std::int16_t speed);  // the sky plane, forwards (512) or back (-512)
void PlasmaLandscapeScene();              // the height field over a moving plasma
void PlasmaCaptionScene();                // the sine plasma with the credits
