// The calls this program makes into the wiringPi GPIO library, and nothing
// more. They are the program's only door to the hardware: `dht11` and
// `dht11-probe` link libwiringPi.so here, `dht11-sim` and the tests the
// simulated board. dht11 makes the first six; micros is the probe's clock.
#pragma once

extern "C" {
int wiringPiSetup(void);  // -1 on failure, anything else is success
void pinMode(int pin, int mode);  // 0 input (line released), 1 output
void digitalWrite(int pin, int value);  // 0 low, 1 high, at once
int digitalRead(int pin);  // the line's present level, 0 or 1
void delay(unsigned int ms);
void delayMicroseconds(unsigned int us);
unsigned int micros(void);  // microseconds since set-up, wrapping at 2^32
}
