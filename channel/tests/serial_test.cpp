#include <termios.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/error/last_error.h"
#include "serial/ph_layer.h"
#include "test_namespace.h"
#include "testing/pty_pair.h"
#include "trace/trace.h"

namespace {

constexpr int kComNumber = 7;

// A pty pair: the layer opens the near end as COM7 through the stand-in root's link; the test
// plays the modem on the far end and reads the line settings back from the near end, which
// starts as a new terminal so that the layer's own settings show.
class SerialTest : public ::testing::Test {
 protected:
  termios NearSettings() const {
    termios settings{};
    tcgetattr(pty_.nearEnd(), &settings);
    return settings;
  }
  void SendFromFar(const std::string& bytes) { pty_.SendFromFar(bytes); }
  std::string ReceiveAtFar(std::size_t count) {
    const std::vector<unsigned char> bytes = pty_.ReceiveAtFar(count, 30000);
    return std::string(bytes.begin(), bytes.end());
  }
  // Waits for the layer to see queued input (the pty hands bytes over asynchronously).
  std::uint32_t WaitForEvent(C_PH_LAYER& layer) const {
    if (layer.WaitCommEvent() == 0) return 0;
    return layer.CheckForCommEvent(1);
  }

  kalvex::testing::FreshIpcNamespace ns_;
  korvo::testing::PtyPair pty_{kComNumber, korvo::testing::NearEndStart::kNewTerminal};
};

TEST_F(SerialTest, FreshLayerOpensRawAtItsRememberedSettings) {
  C_PH_LAYER layer(3);
  EXPECT_EQ(layer.rts_on, 1u);
  EXPECT_EQ(layer.dtr_on, 0u);
  EXPECT_EQ(layer.baud_rate, 115200u);
  ASSERT_EQ(layer.SerialOpen(kComNumber), 1) << SerialErrorText(layer.serial_error);
  const termios settings = NearSettings();
  EXPECT_EQ(cfgetospeed(&settings), B115200);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);
  DCB dcb{};
  ASSERT_EQ(layer.port->GetCommState(&dcb), 1);
  EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_ENABLE);
  EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_DISABLE);
  EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fParity, 1u);  // parity checking asked for (without parity, termios has nothing to check)
  EXPECT_EQ(dcb.fNull, 0u);
  COMMTIMEOUTS timeouts{};
  ASSERT_EQ(layer.port->GetCommTimeouts(&timeouts), 1);
  EXPECT_EQ(timeouts.ReadIntervalTimeout, 0u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);
  DWORD mask = 0;
  ASSERT_EQ(layer.port->GetCommMask(&mask), 1);
  EXPECT_EQ(mask, static_cast<DWORD>(EV_RXCHAR | EV_ERR));

  CSerialPort* first = layer.port.get();
  EXPECT_EQ(layer.SerialOpen(kComNumber), 0);  // already open: nothing changes
  EXPECT_EQ(layer.port.get(), first);
  EXPECT_EQ(layer.serial_error, SERIAL_NO_ERROR);
  EXPECT_EQ(layer.SerialClose(), 1);
  EXPECT_EQ(layer.port, nullptr);
}

TEST_F(SerialTest, MissingPortFailsWithErrorFourAndKeepsNoPort) {
  C_PH_LAYER layer(0);
  EXPECT_EQ(layer.SerialOpen(kComNumber + 1), 0);
  EXPECT_EQ(layer.serial_error, SERIAL_OPEN_FAILED);
  EXPECT_EQ(layer.port, nullptr);
  EXPECT_STREQ(SerialErrorText(layer.serial_error), "Failed opening port");
}

TEST_F(SerialTest, WithoutAPortEveryChangeFailsWithErrorNine) {
  C_PH_LAYER layer(0);
  EXPECT_EQ(layer.SetBaudrate(921600), 0);
  EXPECT_EQ(layer.serial_error, SERIAL_PORT_NOT_OPEN);
  EXPECT_STREQ(KALVEX_GetLastError(), "SetBaudrate, Port not opened. Operation requires a port to be already open");
  layer.serial_error = 0;
  EXPECT_EQ(layer.SetRTS(1), 0);
  EXPECT_EQ(layer.rts_on, 1u);  // unchanged
  EXPECT_EQ(layer.SendData(2, "at"), 0);
  EXPECT_EQ(layer.SerialClose(), 1);
  EXPECT_EQ(layer.serial_error, SERIAL_PORT_NOT_OPEN);
  char buffer[4];
  EXPECT_EQ(layer.ReadCommBlock(buffer, sizeof buffer), 0u);
  layer.SetSerialError(12);
  EXPECT_EQ(layer.serial_error, SERIAL_UNKNOWN_ERROR);
  EXPECT_STREQ(SerialErrorText(10), "Port already closed");
}

TEST_F(SerialTest, OptionValueOneTurnsALineOff) {
  C_PH_LAYER layer(0);
  ASSERT_EQ(layer.SerialOpen(kComNumber), 1);
  DCB dcb{};
  ASSERT_EQ(layer.SetRTS(1), 1);
  EXPECT_EQ(layer.rts_on, 0u);
  layer.port->GetCommState(&dcb);
  EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_DISABLE);
  ASSERT_EQ(layer.SetRTS(0), 1);
  layer.port->GetCommState(&dcb);
  EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_ENABLE);
  ASSERT_EQ(layer.SetDTR(0), 1);
  EXPECT_EQ(layer.dtr_on, 1u);
  layer.port->GetCommState(&dcb);
  EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_ENABLE);
  ASSERT_EQ(layer.SetBaudrate(921600), 1);
  const termios settings = NearSettings();
  EXPECT_EQ(cfgetospeed(&settings), B921600);
  EXPECT_EQ(layer.baud_rate, 921600u);
}

TEST_F(SerialTest, WriteDiscardsWhatTheDriverHeldAndReadTakesOnlyWhatIsQueued) {
  C_PH_LAYER layer(0);
  ASSERT_EQ(layer.SerialOpen(kComNumber), 1);
  char buffer[64] = {};
  EXPECT_EQ(layer.ReadCommBlock(buffer, sizeof buffer), 0u);  // empty queue: no read started
  SendFromFar("stale");
  ASSERT_EQ(WaitForEvent(layer) & EV_RXCHAR, static_cast<std::uint32_t>(EV_RXCHAR));
  ASSERT_EQ(layer.SendData(3, "at\r"), 1);
  EXPECT_EQ(ReceiveAtFar(3), "at\r");
  EXPECT_EQ(layer.ReadCommBlock(buffer, sizeof buffer), 0u);  // "stale" was purged

  SendFromFar("OK\r\n");
  ASSERT_EQ(WaitForEvent(layer) & EV_RXCHAR, static_cast<std::uint32_t>(EV_RXCHAR));
  std::string received;
  while (received.size() < 4) {
    const std::uint32_t n = layer.ReadCommBlock(buffer, 2);  // at most the length asked
    ASSERT_LE(n, 2u);
    received.append(buffer, n);
    if (n == 0 && received.size() < 4) {
      ASSERT_NE(WaitForEvent(layer), 0u);
    }
  }
  EXPECT_EQ(received, "OK\r\n");
}

TEST_F(SerialTest, ClosingReleasesAThreadWaitingForEvents) {
  C_PH_LAYER layer(0);
  ASSERT_EQ(layer.SerialOpen(kComNumber), 1);
  ASSERT_EQ(layer.WaitCommEvent(), 1);
  std::atomic<bool> returned{false};
  std::uint32_t events = 99;
  CSerialPort* port = layer.port.get();
  std::thread receiver([&] {
    events = port->CheckForCommEvent(1);  // blocks until an event or the wait event is set
    returned = true;
  });
  // The layer signals the wait event before it destroys the port; done here by hand so the
  // receiver is out of the port before it goes.
  layer.SetWaitEvent();
  receiver.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(events, 0u);
  EXPECT_EQ(layer.SerialClose(), 1);
}

TEST_F(SerialTest, EscapeFunctionsOnLinesNeedRtsOffAndNoDtrHandshake) {
  C_PH_LAYER layer(0);
  ASSERT_EQ(layer.SerialOpen(kComNumber), 1);
  EXPECT_EQ(layer.port->EscapeCommFunction(SETDTR), 0);  // RTS is on: refused here
  EXPECT_EQ(layer.port->last_error, 0u);
  ASSERT_EQ(layer.SetRTS(1), 1);
  EXPECT_EQ(layer.port->EscapeCommFunction(SETDTR), 0);  // passed on: a pty has no DTR line
  EXPECT_EQ(layer.port->last_error, static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(layer.port->EscapeCommFunction(SETBREAK), 1);  // low bits 0: always passed on
  EXPECT_EQ(layer.port->EscapeCommFunction(CLRBREAK), 1);
}

}  // namespace
