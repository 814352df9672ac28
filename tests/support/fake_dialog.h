#pragma once

#include <functional>
#include <string>
#include <vector>

#include "server/dialog_port.h"

namespace tarnwick::testing {

// A dialog without a window: address fields are plain values, and everything
// the core asks of the dialog is written to `events` in order, so a test can
// check what the operator would have seen and when.
class FakeDialog final : public server::DialogPort {
 public:
  server::IpAddressValue server;
  server::IpAddressValue client;
  server::IpAddressValue mask;
  server::IpAddressValue gatewayField;
  std::string adapterText;
  std::string macText;

  std::string message;                // what the message area shows now
  std::vector<std::string> messages;  // every text it was given
  std::vector<std::string> boxes;     // every message box, in order
  std::vector<std::string> warnings;  // every warning line, in order
  // "message:<text>", "warning:<line>", "box:<text>", "ask:yes|no:<text>", "busy:on", "busy:off", "paint", "timer:start", "timer:stop", "end"
  std::vector<std::string> events;

  std::vector<std::string> questions;  // every yes/no question, in order
  bool answerYes = false;              // how each question is answered

  bool timerStarts = true;  // what StartTickTimer reports
  bool timerRunning = false;
  bool busy = false;
  int endCount = 0;

  // Runs while a message box is open, as its nested event loop would.
  std::function<void()> whileBoxOpen;
  // Runs on every paint-only dispatch.
  std::function<void()> onPaint;

  server::IpAddressControl& serverIp() override { return server; }
  server::IpAddressControl& clientIp() override { return client; }
  server::IpAddressControl& subnetMask() override { return mask; }
  server::IpAddressControl& gateway() override { return gatewayField; }
  std::string SelectedAdapterText() const override { return adapterText; }
  std::string SelectedMacText() const override { return macText; }

  void SetMessageText(const std::string& text) override {
    message = text;
    messages.push_back(text);
    events.push_back("message:" + text);
  }
  void AddWarningLine(const std::string& line) override {
    warnings.push_back(line);
    events.push_back("warning:" + line);
  }
  bool StartTickTimer() override {
    events.push_back("timer:start");
    timerRunning = timerStarts;
    return timerStarts;
  }
  void StopTickTimer() override {
    events.push_back("timer:stop");
    timerRunning = false;
  }
  void ShowMessageBox(const std::string& text) override {
    boxes.push_back(text);
    events.push_back("box:" + text);
    if (whileBoxOpen) whileBoxOpen();
  }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    events.push_back(std::string("ask:") + (answerYes ? "yes:" : "no:") + text);
    if (whileBoxOpen) whileBoxOpen();
    return answerYes;
  }
  void EndDialogWithOk() override {
    ++endCount;
    events.push_back("end");
  }
  void SetBusyCursor(bool on) override {
    busy = on;
    events.push_back(on ? "busy:on" : "busy:off");
  }
  void DispatchPaintOnly() override {
    events.push_back("paint");
    if (onPaint) onPaint();
  }
};

}  // namespace tarnwick::testing
