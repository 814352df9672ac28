#pragma once

#include <string>

#include "server/ip_address_control.h"

namespace tarnwick::server {

// What the listener and the address assignment need of the main dialog. The
// dialog implements it over its widgets; tests use a fake.
class DialogPort {
 public:
  virtual ~DialogPort() = default;

  // The four address fields.
  virtual IpAddressControl& serverIp() = 0;
  virtual IpAddressControl& clientIp() = 0;
  virtual IpAddressControl& subnetMask() = 0;
  virtual IpAddressControl& gateway() = 0;

  // Text of the adapter list's selected item.
  virtual std::string SelectedAdapterText() const = 0;
  // Text of "Selected MAC:".
  virtual std::string SelectedMacText() const = 0;
  // Replaces the whole text of the message area.
  virtual void SetMessageText(const std::string& text) = 0;
  // A warning shown as a line of its own after the message area's text,
  // whatever that text becomes, until "Clear" empties the area or another
  // adapter is chosen.
  virtual void AddWarningLine(const std::string& line) = 0;

  // The repeating 100 ms tick; false when the timer could not be started.
  virtual bool StartTickTimer() = 0;
  virtual void StopTickTimer() = 0;

  // A modal warning box with an OK button; returns when the operator closed it.
  virtual void ShowMessageBox(const std::string& text) = 0;
  // A modal question with Yes and No buttons (No the default); true for Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  // Ends the dialog with the OK result, without the "Close" button's saving.
  virtual void EndDialogWithOk() = 0;

  virtual void SetBusyCursor(bool busy) = 0;
  // Paints what is pending and handles no other event.
  virtual void DispatchPaintOnly() = 0;
};

}  // namespace tarnwick::server
