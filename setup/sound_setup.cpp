/*
 * Asks for card, port, IRQ and DMA through one menu and turns each chosen item number into the
 * value stored beside it. The questions share the item list and the choice variable, so they must
 * run one after another, and a question left with ESC is answered by the number chosen before it.
 */
#include "setup/sound_setup.h"

#include <string_view>

#include "platform/console.h"

SoundSetupAnswers SoundSetup;
MenuItems SetupItems;
uint8_t SetupChoice = 0;

namespace {

constexpr uint8_t TitleColor = platform::TextColour::LightCyan;
constexpr uint8_t TitleBackground = platform::TextColour::Cyan;

constexpr std::string_view CardTitle = "     sound card name    ";
constexpr std::string_view PortTitle = "     sound card port    ";
constexpr std::string_view IrqTitle = "        irq number      ";
constexpr std::string_view DmaTitle = "       dma channel      ";
// Equal widths make the four titles cover the same columns, 28 to 51.
static_assert(CardTitle.size() == 24 && PortTitle.size() == 24 && IrqTitle.size() == 24 &&
              DmaTitle.size() == 24);

constexpr std::string_view CardItems[] = {"Gravis Ultrasound", "SoundBlaster 1.0", "SoundBlaster 2.0",
                                          "SoundBlaster Pro", "SoundBlaster 16 "};
// Matched to the names by index, not sorted: the last item's image lies second in the file.
constexpr uint16_t CardDriverOffsets[] = {0, 34830, 45260, 55707, 12278};

constexpr std::string_view PortItems[] = {"$210", "$220", "$230", "$240", "$250", "$260"};
constexpr uint16_t PortValues[] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260};

constexpr std::string_view IrqItems[] = {"2", "3", "5", "7", "11"};
constexpr uint8_t IrqValues[] = {2, 3, 5, 7, 11};

constexpr std::string_view DmaItems[] = {"1", "2", "3", "5", "7"};
constexpr uint8_t DmaValues[] = {1, 2, 3, 5, 7};

// Writes the question's items into SetupItems, runs its menu and returns the
// value of the item in SetupChoice; the first value when no item has that
// number (ESC with nothing, or a longer list's last item, chosen before).
template <typename Value, size_t N>
Value Ask(std::string_view title, const std::string_view (&items)[N], const Value (&values)[N]) {
    // Entries past N keep the texts of a longer question asked before; the menu is given N as its
    // count and does not show them.
    for (size_t k = 0; k < N; ++k) SetupItems[k] = items[k];
    ChoiceMenu(SetupItems, TitleColor, TitleBackground, title, SetupChoice, uint8_t(N));
    // After port item 6, ESC at the IRQ question leaves 6, beyond its 5 items, so the first value,
    // 2, is returned. After port item 3 it would return 5.
    if (SetupChoice >= 1 && SetupChoice <= N) return values[SetupChoice - 1];
    return values[0];
}

void DrainTypedKeys() {
    while (platform::KeyPressed()) platform::ReadKey();
}

}  // namespace

uint16_t AskSoundCard() { return Ask(CardTitle, CardItems, CardDriverOffsets); }
uint16_t AskPort() { return Ask(PortTitle, PortItems, PortValues); }
uint8_t AskIrq() { return Ask(IrqTitle, IrqItems, IrqValues); }
uint8_t AskDma() { return Ask(DmaTitle, DmaItems, DmaValues); }

void AskSoundSetup() {
    SoundSetup.DriverOffset = AskSoundCard();
    DrainTypedKeys();
    SoundSetup.Port = AskPort();
    DrainTypedKeys();
    SoundSetup.Irq = AskIrq();
    DrainTypedKeys();
    SoundSetup.Dma = AskDma();
    DrainTypedKeys();
}
