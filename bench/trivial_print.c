/* The yardstick for a whole reading: a program that prints the same line. */
#include <stdio.h>

int main(void)
{
    printf("Temp = %d.%d *C, Hum = %d.%d %%\n", 23, 0, 45, 0);
    return 0;
}
