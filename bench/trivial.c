/* The smallest program there is: the yardstick for start-up and memory. */
int main(void) { return 0; }
