// The six calls this program makes into the wiringPi GPIO library, and
// nothing more. They are the program's only door to the hardware: `dht11`
// links libwiringPi.so here, `dht11-sim` and the tests the simulated board.
#pragma once

extern "C" {
int wiringPiSetup(void);  // -1 on failure, anything else is success
void pinMode(int pin, int mode);  // 0 input (line released), 1 output
void digitalWrite(int pin, int value);  // 0 low, 1 high, at once
int digitalRead(int pin);  // the line's present level, 0 or 1
void delay(unsigned int ms);
void delayMicroseconds(unsigned int us);
}
