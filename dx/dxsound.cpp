/*
 * Wraps the platform sound device and its mixer voices in a device object and its buffers, then
 * builds on them a sound component and a wave list of named sounds. Each buffer adds itself to its
 * device's raw pointer list when constructed and erases itself when destroyed, so the device can
 * free whatever buffers remain. A primary buffer holds no voice and only reports the device's
 * output format, while secondary buffers own a voice that the mixer plays. The sound component
 * makes the device and primary buffer in Initialize and tears them down in Finalize, telling
 * registered listeners at each stage. A wave list is one such listener: it passes those stages to
 * its collection, whose items load their wave into a buffer and play duplicates of it.
 */
#include "dx/dxsound.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/sound/sound.h"

// ---- TDirectSound -------------------------------------------------------------------------------
TDirectSound::TDirectSound() {
  // A failure to open the device is recorded as a generic result and rethrown as this layer's
  // EDirectSoundError.
  try {
    FDevice = std::make_unique<TSoundDevice>(44100, 512);
  } catch (const ESoundError&) {
    SetDXResult(dxErrGeneric);
    throw EDirectSoundError(::Format(SDXCannotInitialize, {SDXNameDirectSound}));
  }
}

TDirectSound::~TDirectSound() {
  while (!FBuffers.empty()) delete FBuffers.back();
  FDevice.reset();
}

TSoundDevice& TDirectSound::ISound() const {
  if (!FDevice) throw EDirectSoundError(::Format(SDXNotMade, {"IDirectSound"}));
  return *FDevice;
}

TDirectSoundBuffer* TDirectSound::Buffers(int Index) const {
  if (Index < 0 || Index >= BufferCount()) throw EDirectSoundError(::Format(SDXListIndex, {Index}));
  return FBuffers[static_cast<size_t>(Index)];
}

void TDirectSound::SetCooperativeLevel(const void* Window, int Level) {
  (void)Window;
  // Called only for its check, so a missing device throws before the level is stored.
  ISound();
  FCooperativeLevel = Level;
  SetDXResult(dxOK);
}

// ---- TDirectSoundBuffer -------------------------------------------------------------------------
TDirectSoundBuffer::TDirectSoundBuffer(TDirectSound* ADirectSound) : FDirectSound(ADirectSound) {
  FDirectSound->FBuffers.push_back(this);
}

TDirectSoundBuffer::~TDirectSoundBuffer() {
  // Release unlocks and drops the voice; the erase that follows is what lets the device
  // destructor's loop end.
  Release();
  auto& v = FDirectSound->FBuffers;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void TDirectSoundBuffer::Release() {
  // An outstanding lock is undone before the voice goes, and caps and format return to their
  // defaults, so FormatSize reads 0 afterwards.
  if (FLockCount > 0 && FVoice) FVoice->Unlock();
  FLockCount = 0;
  FVoice.reset();
  FPrimary = false;
  FCaps = TDSBCaps();
  FFormat = TWaveFormatEx();
  FFormatSize = 0;
}

TSoundVoice& TDirectSoundBuffer::ISoundBuffer() const {
  if (!FVoice) throw EDirectSoundBufferError(::Format(SDXNotMade, {"IDirectSoundBuffer"}));
  return *FVoice;
}

bool TDirectSoundBuffer::CreateBuffer(const TDSBufferDesc& Desc) {
  // Any earlier voice and lock are dropped first, so a failure below leaves the buffer empty
  // rather than holding stale data.
  Release();
  TSoundDevice& device = FDirectSound->ISound();
  if ((Desc.Flags & dsbPrimaryBuffer) != 0) {
    // The primary buffer is the device's output itself: it reports the output's layout.
    FPrimary = true;
    FCaps.Flags = Desc.Flags;
    // No voice holds data, so no size is reported; the format is fixed at two 16-bit channels at
    // the device rate, 44100 for the device opened above.
    FCaps.BufferBytes = 0;
    FFormat = TWaveFormatEx::Pcm(2, 16, device.Rate());
    FFormatSize = TWaveFormatEx::RecordSize;
    SetDXResult(dxOK);
    return true;
  }
  // Only formats the mixer can play get this far: a bad format in a sound file must not reach it.
  if (Desc.Format == nullptr || !Desc.Format->IsPlayablePcm() || Desc.BufferBytes == 0 ||
      Desc.BufferBytes > 0x7FFFFFFFu) {
    SetDXResult(dxErrGeneric);
    throw EDirectSoundBufferError(::Format(SDXCannotMake, {SDXNameSoundBuffer}));
  }
  // The rate is narrowed to int for the mixer; the limit checked above keeps BufferBytes within
  // int, which Lock and Position use.
  const TSoundFormat f{Desc.Format->Channels, Desc.Format->BitsPerSample,
                       static_cast<int>(Desc.Format->SamplesPerSec)};
  try {
    FVoice = device.Mixer().CreateVoice(f, Desc.BufferBytes);
  } catch (const ESoundError&) {
    SetDXResult(dxErrGeneric);
    throw EDirectSoundBufferError(::Format(SDXCannotMake, {SDXNameSoundBuffer}));
  }
  FCaps.Flags = Desc.Flags;
  FCaps.BufferBytes = Desc.BufferBytes;
  FFormat = *Desc.Format;
  FFormatSize = TWaveFormatEx::RecordSize;
  SetDXResult(dxOK);
  return true;
}

bool TDirectSoundBuffer::CreateBuffer(const TWaveFormatEx& Format, int Size) {
  TDSBufferDesc d;
  d.Flags = dsbCtrlFrequency | dsbCtrlPan | dsbCtrlVolume;
  // Sticky focus wins when both focus options are on.
  if (FDirectSound->StickyFocus())
    d.Flags |= dsbStickyFocus;
  else if (FDirectSound->GlobalFocus())
    d.Flags |= dsbGlobalFocus;
  // A negative Size becomes 0, which the descriptor overload rejects by throwing.
  d.BufferBytes = static_cast<uint32_t>(std::max(Size, 0));
  d.Format = &Format;
  return CreateBuffer(d);
}

void TDirectSoundBuffer::LoadFromMemory(const TWaveFormatEx& Format, const void* Data, int Size) {
  // CreateBuffer throws on a format it cannot play, so a failure never reaches the copy; with null
  // Data the new buffer is left as made.
  CreateBuffer(Format, Size);
  if (Data == nullptr) return;
  void *p1 = nullptr, *p2 = nullptr;
  int s1 = 0, s2 = 0;
  // The lock may come back in two pieces: the first s1 bytes of Data go to p1 and the next s2 to
  // p2, so a 1000-byte lock returned as 600 and 400 copies bytes 0 to 599, then 600 to 999.
  if (!Lock(0, Size, p1, s1, p2, s2))
    throw EDirectSoundBufferError(::Format(SDXCannotLock, {SDXNameSoundBuffer}));
  const auto* src = static_cast<const uint8_t*>(Data);
  std::memcpy(p1, src, static_cast<size_t>(s1));
  if (p2 != nullptr && s2 > 0) std::memcpy(p2, src + s1, static_cast<size_t>(s2));
  Unlock();
}

void TDirectSoundBuffer::LoadFromWave(const TWave& Wave) {
  LoadFromMemory(Wave.FormatRecord(), Wave.Data(), Wave.Size());
}

void TDirectSoundBuffer::Assign(TPersistent* Source) {
  if (Source == nullptr) {
    Release();
    return;
  }
  if (auto* wave = dynamic_cast<TWave*>(Source)) {
    LoadFromWave(*wave);
    return;
  }
  if (auto* other = dynamic_cast<TDirectSoundBuffer*>(Source)) {
    if (other == this) return;
    if (other->FVoice) {
      // The duplicate is made before Release, so if Duplicate throws this buffer keeps its old
      // voice; FPrimary stays cleared by Release.
      std::unique_ptr<TSoundVoice> dup = other->FVoice->Duplicate();
      Release();
      FVoice = std::move(dup);
      FCaps = other->FCaps;
      FFormat = other->FFormat;
      FFormatSize = other->FFormatSize;
      SetDXResult(dxOK);
    } else {
      // A source without a voice, such as a primary buffer, leaves this buffer released.
      Release();
    }
    return;
  }
  // Sources of any other type go to the base class.
  TDirectX::Assign(Source);
}

bool TDirectSoundBuffer::Lock(int LockPosition, int LockSize, void*& AudioPtr1, int& AudioSize1,
                              void*& AudioPtr2, int& AudioSize2) {
  // The outputs are cleared first, so every false return leaves null pointers and zero sizes.
  AudioPtr1 = AudioPtr2 = nullptr;
  AudioSize1 = AudioSize2 = 0;
  // Negative arguments are refused before the casts to unsigned; FLockCount is only ever 0 or 1.
  if (!FVoice || FLockCount > 0 || LockPosition < 0 || LockSize < 0) return false;
  try {
    TSoundVoice::TLockRegion r =
        FVoice->Lock(static_cast<uint32_t>(LockPosition), static_cast<uint32_t>(LockSize));
    AudioPtr1 = r.Ptr1;
    AudioSize1 = static_cast<int>(r.Size1);
    AudioPtr2 = r.Ptr2;
    AudioSize2 = static_cast<int>(r.Size2);
  } catch (const ESoundError&) {
    SetDXResult(dxErrGeneric);
    return false;
  }
  FLockCount = 1;
  return true;
}

void TDirectSoundBuffer::Unlock() {
  // Unlock without a lock does nothing.
  if (FLockCount == 0 || !FVoice) return;
  FVoice->Unlock();
  FLockCount = 0;
}

void TDirectSoundBuffer::Play(bool Loop) {
  if (FPrimary) return;  // the output always runs
  ISoundBuffer().Play(Loop);
}

void TDirectSoundBuffer::Stop() {
  // The primary buffer ignores Stop as it ignores Play.
  if (FPrimary) return;
  ISoundBuffer().Stop();
}

// Like every accessor below, this throws through ISoundBuffer when there is no voice, which
// includes the primary buffer.
int TDirectSoundBuffer::Position() const {
  return static_cast<int>(ISoundBuffer().Position());
}
void TDirectSoundBuffer::SetPosition(int Value) {
  // Negative values are clamped to 0 before the unsigned cast, so -5 seeks to 0.
  ISoundBuffer().SetPosition(static_cast<uint32_t>(std::max(Value, 0)));
}
int TDirectSoundBuffer::Frequency() const {
  return static_cast<int>(ISoundBuffer().Frequency());
}
void TDirectSoundBuffer::SetFrequency(int Value) {
  ISoundBuffer().SetFrequency(static_cast<uint32_t>(std::max(Value, 0)));
}
int TDirectSoundBuffer::Pan() const {
  return ISoundBuffer().Pan();
}
void TDirectSoundBuffer::SetPan(int Value) {
  // Pan and volume pass through unchanged; their range is the voice's.
  ISoundBuffer().SetPan(Value);
}
int TDirectSoundBuffer::Volume() const {
  return ISoundBuffer().Volume();
}
void TDirectSoundBuffer::SetVolume(int Value) {
  ISoundBuffer().SetVolume(Value);
}

uint32_t TDirectSoundBuffer::Status() const {
  // The primary buffer always reports playing and looping, so Playing() is true for it.
  if (FPrimary) return dsbStatusPlaying | dsbStatusLooping;
  const TSoundVoice& v = ISoundBuffer();
  if (!v.Playing()) return 0;
  return dsbStatusPlaying | (v.Looping() ? dsbStatusLooping : 0);
}

void TDirectSoundBuffer::Check() {
  // FRestoring lives on the device, so a Check reached from inside DoRestore does not restore
  // again; the flag is cleared on both the normal and the throwing path.
  if (DXResult() == dxErrBufferLost && !FDirectSound->FRestoring) {
    FDirectSound->FRestoring = true;
    try {
      FDirectSound->DoRestore();
    } catch (...) {
      FDirectSound->FRestoring = false;
      throw;
    }
    FDirectSound->FRestoring = false;
  }
}

// ---- Sound component ----------------------------------------------------------------------------
void TDXSoundDirectSound::DoRestore() {
  // The component's Restore tells its listeners, and the wave lists among them reload their items.
  FDXSound->Restore();
}

TCustomDXSound::TCustomDXSound(TComponent* AOwner) : TComponent(AOwner) {}

TCustomDXSound::~TCustomDXSound() {
  // Finalize runs before dsntDestroying, so listeners are told of the destruction after the device
  // is gone.
  try {
    Finalize();
  } catch (const std::exception&) {
    // A failing finalize handler cannot stop the component from going.
  }
  NotifyEventList(dsntDestroying);
  FNotifyEventList.clear();
}

void TCustomDXSound::Initialize() {
  // Finalizing first lets Initialize be called again, freeing the earlier device and primary
  // buffer.
  Finalize();
  FForm = DXFindOwnerForm(this);
  if (FForm == nullptr) throw EDXSoundError(SDXFormNotFound);
  // Listeners hear dsntInitializing before any device exists.
  NotifyEventList(dsntInitializing);
  if (OnInitializing) OnInitializing(this);
  // FCreated is set before anything is built, so if the device or primary buffer throws, a later
  // Finalize deletes whatever was made; FInitialized stays false.
  FCreated = true;
  FDSound = new TDXSoundDirectSound(this);
  FDSound->SetGlobalFocus((FNowOptions & soGlobalFocus) != 0);
  FDSound->SetStickyFocus((FNowOptions & soStickyFocus) != 0);
  FPrimary = new TDirectSoundBuffer(FDSound);
  TDSBufferDesc desc;
  desc.Flags = dsbPrimaryBuffer;
  try {
    FPrimary->CreateBuffer(desc);
  } catch (const EDirectXError&) {
    throw EDXSoundError(::Format(SDXCannotMake, {SDXNamePrimaryBuffer}));
  }
  FInitialized = true;
  // The output does not depend on the form's window; the level is kept for what it says.
  FDSound->SetCooperativeLevel(FForm, (FNowOptions & soExclusive) != 0 ? dsLevelExclusive : dsLevelNormal);
  NotifyEventList(dsntInitialize);
  // FCalling marks that OnInitialize was reached, and only then does Finalize call OnFinalize.
  FCalling = true;
  if (OnInitialize) OnInitialize(this);
  // Restore comes last, so listeners initialized above then load their buffers.
  Restore();
}

void TCustomDXSound::Finalize() {
  if (!FCreated) return;
  if (FCalling) {
    FCalling = false;
    if (OnFinalize) OnFinalize(this);
  }
  NotifyEventList(dsntFinalize);
  FInitialized = false;
  FCreated = false;
  // Resetting to FOptions lets a soExclusive change made while initialized take effect at the next
  // Initialize.
  FNowOptions = FOptions;
  // The primary buffer removes itself from the device's list; deleting the device then frees any
  // buffers still listed.
  delete FPrimary;
  FPrimary = nullptr;
  delete FDSound;
  FDSound = nullptr;
}

void TCustomDXSound::Restore() {
  if (!FInitialized) return;
  NotifyEventList(dsntRestore);
  if (OnRestore) OnRestore(this);
}

void TCustomDXSound::Loaded() {
  TComponent::Loaded();
  // Automatic initialization happens only after loading, and never at design time.
  if (FAutoInitialize && !HasState(csDesigning)) Initialize();
}

void TCustomDXSound::SetOptions(TDXSoundOptions Value) {
  FOptions = Value;
  if (!FInitialized) {
    FNowOptions = Value;
    return;
  }
  // The exclusive bit is kept from the options in force and the rest are taken from Value: in
  // force soExclusive (4) with Value soGlobalFocus (1) gives 5.
  FNowOptions = (FNowOptions & soExclusive) | (Value & ~static_cast<unsigned>(soExclusive));
  if (FDSound != nullptr) {
    FDSound->SetGlobalFocus((FNowOptions & soGlobalFocus) != 0);
    FDSound->SetStickyFocus((FNowOptions & soStickyFocus) != 0);
  }
}

void TCustomDXSound::RegisterNotifyEvent(TDXSoundNotifyEvent Handler, const void* Data) {
  // An entry with the same Data is removed first, so re-registering replaces the handler and moves
  // it to the end, where it is called first.
  FNotifyEventList.erase(std::remove_if(FNotifyEventList.begin(), FNotifyEventList.end(),
                                        [&](const TListener& l) { return l.Data == Data; }),
                         FNotifyEventList.end());
  FNotifyEventList.push_back(TListener{Handler, Data});
  if (FInitialized && Handler) {
    Handler(this, dsntInitialize);
    Handler(this, dsntRestore);
  }
}

void TCustomDXSound::UnRegisterNotifyEvent(const void* Data) {
  auto it = std::find_if(FNotifyEventList.begin(), FNotifyEventList.end(),
                         [&](const TListener& l) { return l.Data == Data; });
  if (it == FNotifyEventList.end()) return;
  TDXSoundNotifyEvent handler = it->Handler;
  FNotifyEventList.erase(it);
  // The handler is copied before erase destroys its entry.
  if (FInitialized && handler) handler(this, dsntFinalize);
}

void TCustomDXSound::NotifyEventList(TDXSoundNotifyType NotifyType) {
  // Listeners may leave (or join) while being told, so walk by index and re-check each step.
  for (size_t i = FNotifyEventList.size(); i-- > 0;) {
    if (i >= FNotifyEventList.size()) continue;
    TDXSoundNotifyEvent handler = FNotifyEventList[i].Handler;
    if (handler) handler(this, NotifyType);
  }
}

// ---- TWaveCollectionItem ------------------------------------------------------------------------
TWaveCollectionItem::TWaveCollectionItem(TCollection* ACollection) : THashCollectionItem(ACollection) {}

TWaveCollectionItem::~TWaveCollectionItem() {
  Finalize();
}

TWaveCollection* TWaveCollectionItem::WaveCollection() const {
  return dynamic_cast<TWaveCollection*>(Collection());
}

void TWaveCollectionItem::SetLooped(bool Value) {
  if (Value == FLooped) return;
  // Stopping first keeps a looping play from continuing after the flag changes.
  Stop();
  FLooped = Value;
}

void TWaveCollectionItem::SetMaxPlayingCount(int Value) {
  Value = std::max(Value, 0);
  if (Value == FMaxPlayingCount) return;
  FMaxPlayingCount = Value;
  // The duplicates are discarded, so later plays rebuild them under the new limit.
  if (FInitialized) {
    for (TDirectSoundBuffer* b : FBuffers) delete b;
    FBuffers.clear();
  }
}

void TWaveCollectionItem::SetFrequency(int Value) {
  FFrequency = Value;
  if (FBuffer != nullptr && FBuffer->HasInterface()) FBuffer->SetFrequency(Value);
}

void TWaveCollectionItem::SetPan(int Value) {
  FPan = Value;
  if (FBuffer != nullptr && FBuffer->HasInterface()) FBuffer->SetPan(Value);
}

void TWaveCollectionItem::SetVolume(int Value) {
  FVolume = Value;
  if (FBuffer != nullptr && FBuffer->HasInterface()) FBuffer->SetVolume(Value);
}

TDirectSoundBuffer* TWaveCollectionItem::Buffer() {
  // The buffer is made lazily; it stays null while the wave is empty.
  if (FInitialized && FBuffer == nullptr) Restore();
  return FBuffer;
}

std::unique_ptr<TDirectSoundBuffer> TWaveCollectionItem::CreateBuffer() {
  TDirectSoundBuffer* source = Buffer();
  if (source == nullptr || !source->HasInterface()) return nullptr;
  auto b = std::make_unique<TDirectSoundBuffer>(source->DirectSound());
  // Assigning from a buffer makes a duplicate voice sharing its data.
  b->Assign(source);
  return b;
}

void TWaveCollectionItem::FreeBuffers() {
  for (TDirectSoundBuffer* b : FBuffers) delete b;
  FBuffers.clear();
  delete FBuffer;
  FBuffer = nullptr;
}

void TWaveCollectionItem::Initialize() {
  Finalize();
  TWaveCollection* c = WaveCollection();
  // The item counts as initialized only when its collection is bound to an initialized sound
  // component.
  FInitialized = c != nullptr && c->Initialized();
}

void TWaveCollectionItem::Finalize() {
  if (!FInitialized) return;
  FInitialized = false;
  FreeBuffers();
}

void TWaveCollectionItem::Restore() {
  // With no wave data the item keeps whatever buffer it had.
  if (FWave.Size() == 0) return;
  if (!FInitialized) {
    TWaveCollection* c = WaveCollection();
    if (c == nullptr || !c->Initialized()) return;
    Initialize();
    if (!FInitialized) return;
  }
  // A new buffer is registered with the component's device, which frees it if the item has not.
  if (FBuffer == nullptr) FBuffer = new TDirectSoundBuffer(WaveCollection()->DXSound()->DSound());
  FBuffer->LoadFromWave(FWave);
  // LoadFromWave remakes the voice, so frequency, pan and volume are applied again after it.
  FBuffer->SetFrequency(FFrequency);
  FBuffer->SetPan(FPan);
  FBuffer->SetVolume(FVolume);
}

void TWaveCollectionItem::Play(bool Wait) {
  if (!FInitialized) return;
  if (FLooped) {
    TDirectSoundBuffer* b = Buffer();
    if (b == nullptr || !b->HasInterface()) return;
    // A looped play always restarts the item's own buffer and never uses duplicates.
    b->Stop();
    b->SetPosition(0);
    b->Play(true);
    return;
  }
  TDirectSoundBuffer* b = nullptr;
  for (TDirectSoundBuffer* d : FBuffers)
    if (!d->Playing()) {
      b = d;
      break;
    }
  if (b == nullptr) {
    // A limit of 0 means no limit; with a limit of 3 and two busy duplicates a third is made,
    // while with three busy ones the oldest restarts.
    if (FMaxPlayingCount == 0 || FMaxPlayingCount > BufferCount()) {
      std::unique_ptr<TDirectSoundBuffer> Made = CreateBuffer();
      if (!Made) return;
      // FBuffers owns its entries; ownership leaves the unique_ptr only after push_back, so a
      // throwing push_back still frees the buffer.
      FBuffers.push_back(Made.get());
      b = Made.release();
    } else {
      // All instances busy and no more allowed: the oldest starts over and becomes the newest.
      b = FBuffers.front();
      FBuffers.erase(FBuffers.begin());
      FBuffers.push_back(b);
    }
  }
  b->Stop();
  b->SetPosition(0);
  b->SetFrequency(FFrequency);
  b->SetPan(FPan);
  b->SetVolume(FVolume);
  b->Play(false);
  if (Wait)
    while (b->Playing()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void TWaveCollectionItem::Stop() {
  if (FBuffer != nullptr && FBuffer->HasInterface()) FBuffer->Stop();
  for (TDirectSoundBuffer* b : FBuffers) b->Stop();
}

void TWaveCollectionItem::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TWaveCollectionItem*>(Source);
  if (src == nullptr) {
    THashCollectionItem::Assign(Source);
    return;
  }
  if (src == this) return;
  const bool was = FInitialized;
  // Buffers are freed before the wave is replaced, and Restore rebuilds them only if the item was
  // initialized.
  Finalize();
  FLooped = src->FLooped;
  SetName(src->Name());
  FMaxPlayingCount = src->FMaxPlayingCount;
  FFrequency = src->FFrequency;
  FPan = src->FPan;
  FVolume = src->FVolume;
  FWave.Assign(&src->FWave);
  if (was) Restore();
}

// ---- TWaveCollection ----------------------------------------------------------------------------
TWaveCollection::TWaveCollection(TComponent* AOwner)
    : THashCollection([](TCollection* c) -> TCollectionItem* { return new TWaveCollectionItem(c); }),
      FOwner(AOwner) {}

TWaveCollectionItem* TWaveCollection::Find(const std::string& Name) const {
  const int i = IndexByName(Name);
  return i < 0 ? nullptr : Items(i);
}

void TWaveCollection::Initialize(TCustomDXSound* DXSound) {
  Finalize();
  FDXSound = DXSound;
  // FDXSound is set before the loop because each item asks the collection whether it is
  // initialized.
  for (int i = 0; i < Count(); ++i) Items(i)->Initialize();
}

void TWaveCollection::Finalize() {
  for (int i = 0; i < Count(); ++i) Items(i)->Finalize();
  FDXSound = nullptr;
}

void TWaveCollection::Restore() {
  for (int i = 0; i < Count(); ++i) Items(i)->Restore();
}

// ---- TCustomDXWaveList --------------------------------------------------------------------------
TCustomDXWaveList::TCustomDXWaveList(TComponent* AOwner)
    : TComponent(AOwner), FItems(std::make_unique<TWaveCollection>(this)) {}

TCustomDXWaveList::~TCustomDXWaveList() {
  // Leaving the sound component's listeners first means no notification reaches this list once
  // FItems is reset.
  SetDXSound(nullptr);
  FItems.reset();
}

void TCustomDXWaveList::SetDXSound(TCustomDXSound* Value) {
  if (Value == FDXSound) return;
  if (FDXSound != nullptr) {
    TCustomDXSound* old = FDXSound;
    // Unregistering from an initialized component sends dsntFinalize, which finalizes the items
    // while FDXSound still points to it.
    old->UnRegisterNotifyEvent(this);
    FDXSound = nullptr;
    RemoveFreeNotification(old);
  }
  FDXSound = Value;
  if (Value != nullptr) {
    FreeNotification(Value);
    // Registering with an initialized component at once initializes and restores the items.
    Value->RegisterNotifyEvent(
        [this](TCustomDXSound* Sender, TDXSoundNotifyType NotifyType) {
          DXSoundNotifyEvent(Sender, NotifyType);
        },
        this);
  }
}

void TCustomDXWaveList::DXSoundNotifyEvent(TCustomDXSound* Sender, TDXSoundNotifyType NotifyType) {
  switch (NotifyType) {
    case dsntDestroying:
      // This unregisters during the component's own notification walk, which the index re-check
      // there allows; its Finalize has already run, so no dsntFinalize follows.
      SetDXSound(nullptr);
      break;
    case dsntInitializing:
      break;
    case dsntInitialize:
      FItems->Initialize(Sender);
      break;
    case dsntFinalize:
      FItems->Finalize();
      break;
    case dsntRestore:
      FItems->Restore();
      break;
  }
}

void TCustomDXWaveList::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // A removed component only clears the pointer, without unregistering.
  if (Operation == opRemove && AComponent == FDXSound) FDXSound = nullptr;
}
