/*
 * Voices and the mixer share one TMixerCore through shared_ptr. Each voice adds its own pointer to
 * the core's list and removes it when destroyed, and every control change and every mix pass runs
 * under the core's one mutex. Mix zeroes the output, then each playing voice adds its samples,
 * read at a 32.32 fixed-point cursor with linear interpolation, and the sum is clamped. The
 * device's SDL callback waits on the core's condition variable while nothing plays, and Play,
 * HoldAwake or the destructor wakes it. Lock and Unlock stage bytes in a private copy and move
 * them in or out under the mutex.
 */
#include "platform/sound/sound.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

// Held by the mixer and by every voice, so a voice that outlives its mixer still has a live mutex
// and list to remove itself from.
struct TMixerCore {
  std::mutex Mutex;
  // Raw pointers with no ownership: each voice adds itself in Register and erases itself in its
  // destructor, both under Mutex, so Mix never visits a destroyed voice.
  std::vector<TSoundVoice*> Voices;
  int Rate = 44100;
  // The device's thread waits here while nothing plays; a voice that starts, a closing device and
  // a held-awake device wake it. Guarded by Mutex.
  std::condition_variable Wake;
  // Set only by the callback while it waits, so Play notifies only when there is a waiter.
  bool Sleeping = false;
  // Set once by the device's destructor and never cleared, so the callback never waits again after
  // it.
  bool Closing = false;
  // A count rather than a flag, so nested holds stay awake until the last one is released.
  int HoldAwake = 0;
  uint64_t Callbacks = 0;
  // Caller must hold Mutex; this is also the wait predicate in the callback.
  bool AnyPlaying() const {
    for (const TSoundVoice* v : Voices)
      if (v->FPlaying) return true;
    return false;
  }
};

namespace {

// A level in hundredths of a decibel as a linear gain; the bottom of the range is silence.
float HundredthsToGain(int Hundredths) {
  // Hundredths / 2000 is decibels / 20: -600 gives 10^-0.3, about 0.501; -10000 or below gives
  // exactly 0, and 0 or more gives 1.
  if (Hundredths <= SoundVolumeMin) return 0.0f;
  if (Hundredths >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, Hundredths / 2000.0));
}

// One frame of the source as a left/right pair in -1..1.
template <int Bits, int Channels>
inline void ReadFrame(const uint8_t* Data, uint32_t Frame, float& L, float& R) {
  // 8-bit samples are unsigned around 128: 0 maps to -1, 128 to 0, 255 to about 0.992. Mono copies
  // L into R.
  if constexpr (Bits == 8) {
    const uint8_t* p = Data + static_cast<size_t>(Frame) * Channels;
    L = (static_cast<int>(p[0]) - 128) / 128.0f;
    R = Channels == 2 ? (static_cast<int>(p[1]) - 128) / 128.0f : L;
  } else {
    const uint8_t* p = Data + static_cast<size_t>(Frame) * Channels * 2;
    // Little-endian bytes are joined, then read as signed: 0x00 0x80 gives -32768, so -1.0.
    L = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))) / 32768.0f;
    R = Channels == 2 ? static_cast<int16_t>(static_cast<uint16_t>(p[2] | (p[3] << 8))) / 32768.0f : L;
  }
}

}  // namespace

// Checks run in order and report only the first failure, e.g. 3 channels at 24 bits names only the
// channels.
std::string TSoundFormat::Problem() const {
  if (Channels != 1 && Channels != 2) return "unsupported channel count " + std::to_string(Channels);
  if (BitsPerSample != 8 && BitsPerSample != 16)
    return "unsupported sample size " + std::to_string(BitsPerSample) + " bits";
  if (SamplesPerSec < static_cast<int>(SoundFrequencyMin) ||
      SamplesPerSec > static_cast<int>(SoundFrequencyMax))
    return "unsupported sample rate " + std::to_string(SamplesPerSec);
  return std::string();
}

// ---- Voice ---------------------------------------------------------------------------------------

TSoundVoice::TSoundVoice(std::shared_ptr<TMixerCore> Core, const TSoundFormat& Format,
                         std::shared_ptr<std::vector<uint8_t>> Data)
    : FCore(std::move(Core)), FFormat(Format), FData(std::move(Data)) {
  // A trailing partial frame is ignored: 1001 bytes of 16-bit stereo (4 bytes a frame) give 250
  // frames.
  FFrames = static_cast<uint32_t>(FData->size() / static_cast<size_t>(FFormat.BlockAlign()));
}

// Kept apart from the constructor so a voice joins the list only once its controls are set; the
// mixer cannot see it half built.
void TSoundVoice::Register() {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  FCore->Voices.push_back(this);
}

// Waits for any Mix in progress, which holds the same mutex, before the pointer leaves the list.
TSoundVoice::~TSoundVoice() {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  auto& v = FCore->Voices;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

uint32_t TSoundVoice::Size() const {
  return static_cast<uint32_t>(FData->size());
}

void TSoundVoice::Play(bool Loop) {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  FLooping = Loop;
  FPlaying = true;
  // A callback that is not waiting checks FPlaying under the mutex on its next call, so no notify
  // is needed then.
  if (FCore->Sleeping) FCore->Wake.notify_all();
}

void TSoundVoice::Stop() {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  FPlaying = false;
}

bool TSoundVoice::Playing() const {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  return FPlaying;
}

bool TSoundVoice::Looping() const {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  return FPlaying && FLooping;
}

uint32_t TSoundVoice::Position() const {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  // The high 32 bits are whole frames: a cursor at 10.5 frames of 16-bit stereo reports 40 bytes.
  return static_cast<uint32_t>((FPos >> 32) * static_cast<uint64_t>(FFormat.BlockAlign()));
}

void TSoundVoice::SetPosition(uint32_t Bytes) {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  // 1003 bytes at 4 bytes a frame give frame 250. A cursor at FFrames is the end: the next mix
  // stops a one-shot voice or wraps a looping one to 0.
  uint64_t frame = Bytes / static_cast<uint32_t>(FFormat.BlockAlign());
  if (frame > FFrames) frame = FFrames;
  FPos = frame << 32;
}

int TSoundVoice::Volume() const {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  return FVolume;
}

void TSoundVoice::SetVolume(int Hundredths) {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  FVolume = std::clamp(Hundredths, SoundVolumeMin, SoundVolumeMax);
  UpdateGains();
}

int TSoundVoice::Pan() const {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  return FPan;
}

void TSoundVoice::SetPan(int Hundredths) {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  FPan = std::clamp(Hundredths, SoundPanLeft, SoundPanRight);
  UpdateGains();
}

// Called with the mutex held by the setter. Pan 600 keeps the right at full and cuts the left by 6
// dB (about 0.501); pan 10000 makes the left exactly 0.
void TSoundVoice::UpdateGains() {
  float gain = HundredthsToGain(FVolume);
  FGainLeft = gain * (FPan > 0 ? HundredthsToGain(-FPan) : 1.0f);
  FGainRight = gain * (FPan < 0 ? HundredthsToGain(FPan) : 1.0f);
}

uint32_t TSoundVoice::Frequency() const {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  return FFrequency != 0 ? FFrequency : static_cast<uint32_t>(FFormat.SamplesPerSec);
}

void TSoundVoice::SetFrequency(uint32_t Hz) {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  // 0 is kept as is and means the format's rate, which Frequency and Mix both fall back to.
  FFrequency = Hz == 0 ? 0 : std::clamp(Hz, SoundFrequencyMin, SoundFrequencyMax);
}

// Register locks the same non-recursive mutex, so it runs only after the block that copies the
// controls has released it.
std::unique_ptr<TSoundVoice> TSoundVoice::Duplicate() const {
  std::unique_ptr<TSoundVoice> d(new TSoundVoice(FCore, FFormat, FData));
  {
    std::lock_guard<std::mutex> g(FCore->Mutex);
    d->FVolume = FVolume;
    d->FPan = FPan;
    d->FFrequency = FFrequency;
    d->UpdateGains();
  }
  d->Register();
  return d;
}

// The checks run in order: an existing lock first, then Bytes 0 becomes the whole buffer, then the
// fit. Size 100, Offset 80, Bytes 50 give Size1 20 and Size2 30. Bytes at most the size keeps the
// wrapped part from reaching Offset.
TSoundVoice::TLockRegion TSoundVoice::Lock(uint32_t Offset, uint32_t Bytes) {
  const uint32_t size = Size();
  if (FLocked) throw ESoundError("sound buffer is already locked");
  if (Bytes == 0) Bytes = size;
  if (size == 0 || Offset >= size || Bytes > size)
    throw ESoundError("lock of " + std::to_string(Bytes) + " bytes at " + std::to_string(Offset) +
                      " does not fit a sound buffer of " + std::to_string(size) + " bytes");
  FLockBuffer.resize(Bytes);
  TLockRegion r;
  r.Size1 = std::min(Bytes, size - Offset);
  r.Size2 = Bytes - r.Size1;
  {
    std::lock_guard<std::mutex> g(FCore->Mutex);
    // Read under the mutex that every write into the shared bytes takes, including Unlock on a
    // duplicate of this voice.
    std::memcpy(FLockBuffer.data(), FData->data() + Offset, r.Size1);
    if (r.Size2 != 0) std::memcpy(FLockBuffer.data() + r.Size1, FData->data(), r.Size2);
  }
  r.Ptr1 = FLockBuffer.data();
  r.Ptr2 = r.Size2 != 0 ? FLockBuffer.data() + r.Size1 : nullptr;
  FLocked = true;
  FLockOffset = Offset;
  return r;
}

void TSoundVoice::Unlock() {
  if (!FLocked) throw ESoundError("sound buffer is not locked");
  const uint32_t size = Size();
  const uint32_t bytes = static_cast<uint32_t>(FLockBuffer.size());
  // Recomputes the same split Lock made from the staged length and the stored offset.
  const uint32_t first = std::min(bytes, size - FLockOffset);
  {
    std::lock_guard<std::mutex> g(FCore->Mutex);
    // Under the mutex, the mixer reads the bytes either wholly before or wholly after this store.
    std::memcpy(FData->data() + FLockOffset, FLockBuffer.data(), first);
    if (bytes > first) std::memcpy(FData->data(), FLockBuffer.data() + first, bytes - first);
  }
  FLocked = false;
  FLockBuffer.clear();
}

void TSoundVoice::Write(uint32_t Offset, const void* Data, uint32_t Count) {
  // Returns before Lock, which would take a count of 0 as the whole buffer.
  if (Count == 0) return;
  TLockRegion r = Lock(Offset, Count);
  const uint8_t* src = static_cast<const uint8_t*>(Data);
  std::memcpy(r.Ptr1, src, r.Size1);
  if (r.Size2 != 0) std::memcpy(r.Ptr2, src + r.Size1, r.Size2);
  Unlock();
}

// ---- Mixer ---------------------------------------------------------------------------------------

namespace {

// Adds one voice into Out; called with the core's mutex held. Returns nothing: the voice's cursor and
// play state are updated in place (a one-shot voice that runs out stops and rewinds).
template <int Bits, int Channels>
void MixVoice(float* Out, int Frames, int OutRate, const uint8_t* Data, uint32_t SrcFrames, uint32_t Rate,
              bool Loop, float GainL, float GainR, uint64_t& Pos, bool& Playing) {
  // The end in the cursor's 32.32 format.
  const uint64_t end = static_cast<uint64_t>(SrcFrames) << 32;
  if (SrcFrames == 0) {
    Playing = false;
    Pos = 0;
    return;
  }
  // Source frames advanced per output frame: 22050 into 44100 gives 0.5, stored as 0x80000000.
  const uint64_t step = (static_cast<uint64_t>(Rate) << 32) / static_cast<uint64_t>(OutRate);
  // A cursor already at or past the end, for example set there by SetPosition, is handled before
  // any frame is read.
  if (Pos >= end) {
    if (!Loop) {
      Playing = false;
      Pos = 0;
      return;
    }
    Pos %= end;
  }
  for (int f = 0; f < Frames; ++f) {
    const uint32_t i = static_cast<uint32_t>(Pos >> 32);
    const float frac = static_cast<float>(static_cast<uint32_t>(Pos)) * (1.0f / 4294967296.0f);
    uint32_t next = i + 1;
    // The last frame blends toward frame 0 when looping, and toward itself otherwise.
    if (next >= SrcFrames) next = Loop ? 0 : i;
    float l0, r0, l1, r1;
    ReadFrame<Bits, Channels>(Data, i, l0, r0);
    ReadFrame<Bits, Channels>(Data, next, l1, r1);
    // Added, not stored, so voices sum; clamping waits until every voice is in.
    Out[2 * f] += (l0 + (l1 - l0) * frac) * GainL;
    Out[2 * f + 1] += (r0 + (r1 - r0) * frac) * GainR;
    Pos += step;
    if (Pos >= end) {
      if (!Loop) {
        Playing = false;
        Pos = 0;
        return;
      }
      Pos %= end;
    }
  }
}

}  // namespace

TSoundMixer::TSoundMixer(int OutputRate) : FCore(std::make_shared<TMixerCore>()) {
  // MixVoice divides by the rate, so zero or a negative rate is refused.
  if (OutputRate <= 0) throw ESoundError("invalid mixer output rate " + std::to_string(OutputRate));
  FCore->Rate = OutputRate;
}

TSoundMixer::~TSoundMixer() = default;

int TSoundMixer::OutputRate() const {
  return FCore->Rate;
}

std::unique_ptr<TSoundVoice> TSoundMixer::CreateVoice(const TSoundFormat& Format, uint32_t Size) {
  std::string problem = Format.Problem();
  if (!problem.empty()) throw ESoundError("sound buffer cannot be made: " + problem);
  // The silent sample value: 0x80 is the midpoint of unsigned 8-bit, 0 of signed 16-bit.
  auto data = std::make_shared<std::vector<uint8_t>>(Size, Format.BitsPerSample == 8 ? 0x80 : 0x00);
  std::unique_ptr<TSoundVoice> v(new TSoundVoice(FCore, Format, std::move(data)));
  v->Register();
  return v;
}

int TSoundMixer::VoiceCount() const {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  return static_cast<int>(FCore->Voices.size());
}

int TSoundMixer::PlayingCount() const {
  std::lock_guard<std::mutex> g(FCore->Mutex);
  int n = 0;
  for (const TSoundVoice* v : FCore->Voices) n += v->FPlaying ? 1 : 0;
  return n;
}

void TSoundMixer::Mix(float* Out, int Frames) {
  if (Frames <= 0) return;
  // Zeroed before the lock, since MixVoice only adds.
  std::fill(Out, Out + 2 * static_cast<size_t>(Frames), 0.0f);
  std::lock_guard<std::mutex> g(FCore->Mutex);
  const int rate = FCore->Rate;
  for (TSoundVoice* v : FCore->Voices) {
    if (!v->FPlaying) continue;
    const uint32_t srcRate =
        v->FFrequency != 0 ? v->FFrequency : static_cast<uint32_t>(v->FFormat.SamplesPerSec);
    const uint8_t* data = v->FData->data();
    const bool stereo = v->FFormat.Channels == 2;
    if (v->FFormat.BitsPerSample == 8) {
      if (stereo)
        MixVoice<8, 2>(Out, Frames, rate, data, v->FFrames, srcRate, v->FLooping, v->FGainLeft, v->FGainRight,
                       v->FPos, v->FPlaying);
      else
        MixVoice<8, 1>(Out, Frames, rate, data, v->FFrames, srcRate, v->FLooping, v->FGainLeft, v->FGainRight,
                       v->FPos, v->FPlaying);
    } else {
      if (stereo)
        MixVoice<16, 2>(Out, Frames, rate, data, v->FFrames, srcRate, v->FLooping, v->FGainLeft,
                        v->FGainRight, v->FPos, v->FPlaying);
      else
        MixVoice<16, 1>(Out, Frames, rate, data, v->FFrames, srcRate, v->FLooping, v->FGainLeft,
                        v->FGainRight, v->FPos, v->FPlaying);
    }
  }
  for (size_t i = 0; i < 2 * static_cast<size_t>(Frames); ++i) Out[i] = std::clamp(Out[i], -1.0f, 1.0f);
}

std::vector<float> TSoundMixer::Mix(int Frames) {
  // A negative Frames gives an empty vector, and Mix returns at once.
  std::vector<float> out(2 * static_cast<size_t>(std::max(Frames, 0)));
  Mix(out.data(), Frames);
  return out;
}

// ---- Device --------------------------------------------------------------------------------------

TSoundDevice::TSoundDevice(int PreferredRate, int BufferFrames) {
  // The library would otherwise take over SIGINT and SIGTERM, and the program could no longer be
  // ended by the system or the session it runs in.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    throw ESoundError(std::string("audio cannot be started: ") + SDL_GetError());
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = PreferredRate > 0 ? PreferredRate : 44100;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  // SDL's sample count is 16 bits, and 64..8192 fits it.
  want.samples = static_cast<Uint16>(std::clamp(BufferFrames, 64, 8192));
  want.callback = &TSoundDevice::Callback;
  want.userdata = this;
  SDL_AudioSpec have;
  SDL_zero(have);
  // The mixer takes the device's rate; SDL converts the float stereo stream to whatever the hardware
  // wants, so the callback always sees float stereo.
  FDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (FDevice == 0) {
    std::string why = SDL_GetError();
    // Balances the init above before throwing.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    throw ESoundError("no audio output device can be opened: " + why);
  }
  // The device may grant another rate or size; the mixer is built at the rate granted.
  FRate = have.freq;
  FBufferFrames = have.samples;
  const char* driver = SDL_GetCurrentAudioDriver();
  FDriver = driver != nullptr ? driver : "";
  // The callback dereferences FMixer, so the mixer exists before the device is unpaused.
  FMixer = std::make_unique<TSoundMixer>(FRate);
  SDL_PauseAudioDevice(FDevice, 0);
}

TSoundDevice::~TSoundDevice() {
  {
    TMixerCore& core = *FMixer->FCore;
    std::lock_guard<std::mutex> g(core.Mutex);
    // Set and notified before closing, so a callback waiting for sound returns and the close can
    // finish.
    core.Closing = true;
    core.Wake.notify_all();
  }
  SDL_CloseAudioDevice(FDevice);  // waits for a running callback
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void TSoundDevice::HoldAwake(bool Hold) {
  TMixerCore& core = *FMixer->FCore;
  std::lock_guard<std::mutex> g(core.Mutex);
  // Only an increment notifies; a release just lets the next callback sleep again.
  core.HoldAwake += Hold ? 1 : -1;
  if (Hold) core.Wake.notify_all();
}

void TSoundDevice::SetPaused(bool Paused) {
  // Pausing waits for the callback to return, and a sleeping callback returns only when woken.
  HoldAwake(true);
  SDL_PauseAudioDevice(FDevice, Paused ? 1 : 0);
  HoldAwake(false);
  FPaused = Paused;
}

bool TSoundDevice::Sleeping() const {
  TMixerCore& core = *FMixer->FCore;
  std::lock_guard<std::mutex> g(core.Mutex);
  return core.Sleeping;
}

uint64_t TSoundDevice::Callbacks() const {
  TMixerCore& core = *FMixer->FCore;
  std::lock_guard<std::mutex> g(core.Mutex);
  return core.Callbacks;
}

void TSoundDevice::Callback(void* User, uint8_t* Stream, int Len) {
  auto* self = static_cast<TSoundDevice*>(User);
  TMixerCore& core = *self->FMixer->FCore;
  {
    // Nothing to play: the thread waits here, inside the callback, instead of handing the device
    // a buffer of silence every period. The device has the last sound's end already; the next
    // sound is mixed as soon as it starts, into the buffer this callback returns.
    std::unique_lock<std::mutex> lock(core.Mutex);
    // Sleeps only when no voice plays, the device is not closing and no hold is active; the
    // predicate also guards against spurious wakeups.
    if (!core.AnyPlaying() && !core.Closing && core.HoldAwake == 0) {
      core.Sleeping = true;
      core.Wake.wait(lock, [&] { return core.AnyPlaying() || core.Closing || core.HoldAwake != 0; });
      core.Sleeping = false;
    }
  }
  // This scope's lock is released first because Mix takes the same mutex. Len is in bytes of float
  // stereo: 4096 bytes are 512 frames.
  self->FMixer->Mix(reinterpret_cast<float*>(Stream), Len / static_cast<int>(2 * sizeof(float)));
  std::lock_guard<std::mutex> g(core.Mutex);
  // Counted after mixing, so a callback still waiting adds nothing.
  ++core.Callbacks;
}
