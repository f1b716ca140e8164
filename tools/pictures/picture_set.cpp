/*
 * Runs the picture makers in turn and gathers their results in one PictureSet; one scene supplies
 * both a picture and its sprite, another both a picture and the sphere's palette.
 */
#include "builders.h"

namespace pictures {

PictureSet BuildPictureSet(const Fonts& fonts) {
  PictureSet set;
  set.title = MakeTitle(fonts);
  SpriteScene scene = MakeSpriteScene();
  set.spriteScene = scene.picture;
  set.sprite = scene.sprite;
  set.stretched = MakeStretchedPicture();
  set.linePictures = MakeLinePictures(fonts);
  set.plasma = MakePlasmaPalette();
  set.credits = MakeCredits(fonts);
  NightValley valley = MakeNightValley();
  set.torusBackground = valley.picture;
  set.sphere = valley.sphere;
  set.greetings = MakeGreetings(fonts);
  set.ending = MakeEnding(fonts);
  return set;
}

}  // namespace pictures
