// The system exception handlers the start-up's vector table names, for the
// emulator's test images: faults spin, the others return. UsageFault's is
// weak: an image that records usage faults brings its own.
extern "C" {
void NMI_Handler(void) {
  for (;;) {
  }
}
void MemManage_Handler(void) {
  for (;;) {
  }
}
void BusFault_Handler(void) {
  for (;;) {
  }
}
[[gnu::weak]] void UsageFault_Handler(void) {
  for (;;) {
  }
}
void SVC_Handler(void) {}
void DebugMon_Handler(void) {}
void PendSV_Handler(void) {}
}
