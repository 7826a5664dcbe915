// The ports of the machine a program runs on, as one value that the assembly
// (AgentParts, the run modes) takes: the real Windows calls in Voskari.exe, the
// simulated PC in the Linux build, or a test's or benchmark's own simulated PC.
// Not where the ports are made: each build's platform file owns them.
#pragma once

#include <string>
#include <vector>

#include "os/ports.h"

namespace vsk {

class StatusPort;          // os/status_port.h: the readers of the status snapshot
class ComPort;             // os/com_port.h: the apartment of COM worker threads
class AudioPort;           // os/audio_port.h: Core Audio
class SoundPort;           // os/audio_port.h: playing a sound from memory
class ClipboardPort;       // os/clipboard_port.h
class RegistryPort;        // os/registry_port.h: changes to the current user's registry
class DesktopActionsPort;  // os/desktop_actions_port.h: media keys, broadcasts, Recycle Bin
class TrayPort;            // os/tray_port.h: the notification-area icon and its window
class WindowPort;          // os/window_port.h: top-level windows and their shell identity
class InstallPort;         // os/install_port.h: the program's file, folders, shortcuts, starts
class PowerControlPort;    // os/power_control_port.h: locking, the power scheme
class BatteryPort;         // os/battery_port.h: the battery device
class ProgramsPort;        // os/programs_port.h: hidden and elevated programs
class NetworkPort;         // os/network_port.h: the adapter table
class AppsPort;            // os/apps_port.h: the desktop's windows and processes
class WlanPort;            // os/wifi_port.h: Native Wifi
class RadioPort;           // os/radio_port.h: the Windows radio switch
class WmiPort;             // os/brightness_port.h: WMI, for the built-in panel
class DdcPort;             // os/brightness_port.h: DDC/CI monitors

struct Platform {
  EnvPort& env;
  FilePort& files;
  ProtectPort& protector;
  CryptoPort& crypto;
  InstancePort& instance;
  ShellPort& shell;
  ProcessPort& process;
  WebPort& web;
  SystemPort& system;
  PowerPort& power;
  DialogPort& dialogs;
  NoticePort& notices;
  StatusPort& status;
  ComPort& com;
  AudioPort& audio;
  SoundPort& sound;
  ClipboardPort& clipboard;
  RegistryPort& registry;
  DesktopActionsPort& actions;
  TrayPort& tray;
  WindowPort& windows;
  PowerControlPort& powerControl;
  BatteryPort& battery;
  ProgramsPort& programs;
  NetworkPort& network;
  AppsPort& apps;
  WlanPort& wlan;
  RadioPort& radios;
  WmiPort& wmi;
  DdcPort& ddc;
  InstallPort& install;
};

// The platform of the ports that `owner` holds as members of the same names, so
// that a builder lists its ports once, as members.
template <class Owner>
Platform platformOf(Owner& o) {
  return Platform{o.env,     o.files, o.protector, o.crypto,       o.instance,  o.shell,
                  o.process, o.web,   o.system,    o.power,        o.dialogs,   o.notices,
                  o.status,  o.com,   o.audio,     o.sound,        o.clipboard, o.registry,
                  o.actions, o.tray,  o.windows,   o.powerControl, o.battery,   o.programs,
                  o.network, o.apps,  o.wlan,      o.radios,       o.wmi,       o.ddc,
                  o.install};
}

// This build's own machine, made at first use: Voskari.exe's Windows, or the
// Linux build's simulated PC named by VSK_SIM_PC.
Platform& systemPlatform();

// The browsers that may show the app window on this platform, in the order they
// are tried.
std::vector<std::string> browserCandidates(Platform& platform);

}  // namespace vsk
