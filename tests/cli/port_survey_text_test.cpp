/*
 * Compares the two renderings of a port survey, lines for a reader and JSON, with complete
 * expected texts. BusySystem() fills a survey by hand, so the result does not depend on the
 * machine that runs the tests. The text test prints it unchanged; the JSON test first cuts it down
 * and makes one value unknown. Spacing, order and punctuation are all part of the comparison, so a
 * change to either format has to be made here too.
 */
#include "cli/port_survey_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvane::cli {
namespace {

using platform::PortConvention;
using platform::PortSurvey;
using platform::SurveyedPort;

// An FTDI adapter that is COM1, a CH340 this user may not open and that minicom holds, a built-in port, and
// COM2 standing for a port that is not there.
PortSurvey BusySystem() {
  PortSurvey survey;
  SurveyedPort ftdi;
  ftdi.name = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP4M-if00-port0";
  ftdi.node = "/dev/ttyUSB0";
  ftdi.driver = "ftdi_sio";
  ftdi.usb = {"0403", "6001", "FTDI", "FT232R USB UART", "A10KZP4M"};
  // Repeats by hand what the COM1 entry of survey.items says below. The text takes the item from
  // the port, the JSON shows both, so the two places must be kept in step.
  ftdi.item = "COM1";
  ftdi.item_reason = "the first USB serial adapter listed";
  ftdi.access.allowed = true;
  SurveyedPort ch340;
  ch340.name = "/dev/ttyUSB1";
  ch340.node = "/dev/ttyUSB1";
  ch340.driver = "ch341";
  // The empty manufacturer and serial number are what the device did not give. The text leaves
  // them out without a stray comma, and the JSON writes null.
  ch340.usb = {"1a86", "7523", "", "USB Serial", ""};
  ch340.access = {false, "/dev/ttyUSB1 is root:dialout crw-rw----, and you are not in dialout",
                  "sudo usermod -aG dialout $USER, then log out and in again"};
  // The second holder has no name and a process number of 0. It is printed as "another program"
  // with no number in brackets.
  ch340.holders = {{1234, "minicom", "lock file /run/lock/LCK..ttyUSB1"}, {0, "", "has it open"}};
  SurveyedPort builtin;
  builtin.name = "/dev/ttyS0";
  builtin.node = "/dev/ttyS0";
  builtin.driver = "serial8250";
  builtin.access.allowed = true;
  survey.ports = {ftdi, ch340, builtin};
  survey.unbound_chips = {{"CP210x", "10c4", "ea60", "1-1.4", "usbfs",
                           "a CP210x USB serial adapter is plugged in but has no port: brltty claimed it"}};
  survey.troublemakers = {{"ModemManager", 812, "probes new serial ports with modem commands",
                           "sudo systemctl stop ModemManager"}};
  // The text output has no list of items, so this first note is the only place where it mentions
  // COM2.
  survey.notes = {
      "COM2 = /dev/ttyS1 (only one USB serial adapter is listed, so /dev/ttyS1), which does not exist",
      "other users' processes are not readable"};
  // COM1 leads to a port in survey.ports and COM2 to one that is not there, which gives "listed"
  // true for the first and false for the second in the JSON.
  survey.items = {{{"COM1", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP4M-if00-port0", ""},
                   "the first USB serial adapter listed",
                   platform::PortItemRule::Listing},
                  {{"COM2", "/dev/ttyS1", "/dev/ttyS1"},
                   "only one USB serial adapter is listed, so /dev/ttyS1",
                   platform::PortItemRule::Default}};
  return survey;
}

TEST(PortSurveyTextTest, LinesNameEachPortItsItemAndWhatStandsInItsWay) {
  std::ostringstream out;
  PrintPortSurvey(BusySystem(), out);
  // The item takes the first six columns, "COM1" and two blanks, and a port without one gets six
  // blanks so that the names line up. Lines about a port are indented by eight. The arrow to the
  // node appears only where the name differs from it, so /dev/ttyUSB1 has none.
  EXPECT_EQ(
      out.str(),
      "COM1  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP4M-if00-port0 -> /dev/ttyUSB0  ftdi_sio, USB "
      "0403:6001, FTDI FT232R USB UART, serial A10KZP4M\n"
      "        COM1 for the window and korvane-cli: the first USB serial adapter listed\n"
      "      /dev/ttyUSB1  ch341, USB 1a86:7523, USB Serial\n"
      "        cannot be opened by you: /dev/ttyUSB1 is root:dialout crw-rw----, and you are not in dialout; "
      "sudo usermod -aG dialout $USER, then log out and in again\n"
      "        in use by minicom (pid 1234), lock file /run/lock/LCK..ttyUSB1; close it first\n"
      "        in use by another program, has it open; close it first\n"
      "      /dev/ttyS0  serial8250\n"
      "a CP210x USB serial adapter is plugged in but has no port: brltty claimed it\n"
      "ModemManager (pid 812) is running: it probes new serial ports with modem commands; sudo systemctl "
      "stop ModemManager\n"
      "note: COM2 = /dev/ttyS1 (only one USB serial adapter is listed, so /dev/ttyS1), which does not exist\n"
      "note: other users' processes are not readable\n");
}

TEST(PortSurveyTextTest, AnEmptySystemSaysSo) {
  std::ostringstream out;
  // A survey with nothing in it must still print a line, so that the reader can tell an empty
  // result from a command that printed nothing.
  PrintPortSurvey(PortSurvey{}, out);
  EXPECT_EQ(out.str(), "no serial port found\n");
}

TEST(PortSurveyTextTest, JsonHoldsEveryFactWithNullForWhatTheSystemDidNotSay) {
  PortSurvey survey = BusySystem();
  // Drops the built-in port, and the next line the nameless holder. What is left still shows a
  // port with an item and one without, and an empty and a filled list of holders.
  survey.ports.resize(2);
  survey.ports[1].holders.resize(1);
  // Only the flag is cleared. The problem and the remedy stay and must still be written, so a null
  // "allowed" does not blank the fields beside it.
  survey.ports[1].access.allowed.reset();  // as on Windows: not known without opening it
  std::ostringstream out;
  // The convention is passed in and not taken from the system, so "linux" is expected wherever the
  // test runs.
  WritePortSurveyJson(survey, PortConvention::Posix, out);
  EXPECT_EQ(out.str(), R"({
  "schema": "korvane-ports/1",
  "system": "linux",
  "ports": [
    {
      "name": "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP4M-if00-port0",
      "node": "/dev/ttyUSB0",
      "driver": "ftdi_sio",
      "usb": {
        "vendor": "0403",
        "product": "6001",
        "manufacturer": "FTDI",
        "product_name": "FT232R USB UART",
        "serial_number": "A10KZP4M"
      },
      "description": null,
      "item": "COM1",
      "item_reason": "the first USB serial adapter listed",
      "access": {
        "allowed": true,
        "problem": null,
        "remedy": null
      },
      "holders": []
    },
    {
      "name": "/dev/ttyUSB1",
      "node": "/dev/ttyUSB1",
      "driver": "ch341",
      "usb": {
        "vendor": "1a86",
        "product": "7523",
        "manufacturer": null,
        "product_name": "USB Serial",
        "serial_number": null
      },
      "description": null,
      "item": null,
      "item_reason": null,
      "access": {
        "allowed": null,
        "problem": "/dev/ttyUSB1 is root:dialout crw-rw----, and you are not in dialout",
        "remedy": "sudo usermod -aG dialout $USER, then log out and in again"
      },
      "holders": [
        {
          "pid": 1234,
          "program": "minicom",
          "how": "lock file /run/lock/LCK..ttyUSB1"
        }
      ]
    }
  ],
  "items": [
    {
      "item": "COM1",
      "device": "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP4M-if00-port0",
      "rule": "listing",
      "reason": "the first USB serial adapter listed",
      "listed": true
    },
    {
      "item": "COM2",
      "device": "/dev/ttyS1",
      "rule": "default",
      "reason": "only one USB serial adapter is listed, so /dev/ttyS1",
      "listed": false
    }
  ],
  "unbound_chips": [
    {
      "family": "CP210x",
      "vendor": "10c4",
      "product": "ea60",
      "usb_device": "1-1.4",
      "driver": "usbfs",
      "hint": "a CP210x USB serial adapter is plugged in but has no port: brltty claimed it"
    }
  ],
  "troublemakers": [
    {
      "program": "ModemManager",
      "pid": 812,
      "effect": "probes new serial ports with modem commands",
      "remedy": "sudo systemctl stop ModemManager"
    }
  ],
  "notes": [
    "COM2 = /dev/ttyS1 (only one USB serial adapter is listed, so /dev/ttyS1), which does not exist",
    "other users' processes are not readable"
  ]
}
)");
}

}  // namespace
}  // namespace korvane::cli
