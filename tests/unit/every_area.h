// The base of a fake that stands for every area at once: the recorders and
// checkers that run every command of the catalogue. A fake of a few areas
// derives from just their interfaces instead.
#pragma once

#include "commands/areas.h"

namespace vsk::test {

class EveryArea : public AudioCommands,
                  public AlarmCommands,
                  public ClipboardCommands,
                  public DesktopCommands,
                  public PowerCommands,
                  public EthernetCommands,
                  public AppsCommands,
                  public BrightnessCommands,
                  public WifiCommands,
                  public BluetoothCommands {};

}  // namespace vsk::test
