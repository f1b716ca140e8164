// The four sound-hardware questions asked before the show, and their answers.
#pragma once

#include <cstdint>

#include "setup/choice_menu.h"

struct SoundSetupAnswers {
    uint16_t DriverOffset = 0;  // of the card's driver image in MUSIC.DAT
    uint16_t Port = 0;
    uint8_t Irq = 0;
    uint8_t Dma = 0;
};

// The answers, filled by AskSoundSetup.
extern SoundSetupAnswers SoundSetup;
// The item texts all four questions share; each writes its own from entry 0 on.
extern MenuItems SetupItems;
// The item number all four menus share: Enter stores the new answer in it, ESC
// leaves the previous question's number there.
extern uint8_t SetupChoice;

void AskSoundSetup();
uint16_t AskSoundCard();
uint16_t AskPort();
uint8_t AskIrq();
uint8_t AskDma();
