// The web platform's imports (see web_internal.h): each hands the call to
// the page's controller, which the page passes in as Module.page.
mergeInto(LibraryManager.library, {
  webYield: function() {
    return Asyncify.handleSleep(function(wakeUp) { Module['page']['resumeSoon'](wakeUp); });
  },
  webSleepUntil: function(wakeMs) {
    return Asyncify.handleSleep(function(wakeUp) { Module['page']['sleepUntil'](wakeMs, wakeUp); });
  },
  webShowScreen: function(on) { Module['page']['showScreen'](on); },
  webOpenSource: function(port) { Module['page']['openSource'](port); },
  webCloseSource: function() { Module['page']['closeSource'](); },
  webAskInputs: function(out, size) {
    return Asyncify.handleSleep(function(wakeUp) { Module['page']['askInputs'](out, size, wakeUp); });
  },
  webChooseInput: function(kind, index) { Module['page']['chooseInput'](kind, index); },
  webRenderOpen: function(width, height, fps, output, start, length, startGiven, crf, qualityGiven) {
    return Asyncify.handleSleep(function(wakeUp) {
      Module['page']['renderOpen'](width, height, fps, UTF8ToString(output), start, length,
        UTF8ToString(startGiven), crf, UTF8ToString(qualityGiven), wakeUp);
    });
  },
  webRenderSound: function(out, max) {
    return Asyncify.handleSleep(function(wakeUp) { Module['page']['renderSound'](out, max, wakeUp); });
  },
  webRenderFrame: function(rgbx, width, height, index) {
    return Asyncify.handleSleep(function(wakeUp) { Module['page']['renderFrame'](rgbx, width, height, index, wakeUp); });
  },
  webRenderRefuse: function(line) { Module['page']['renderRefuse'](UTF8ToString(line)); },
});
