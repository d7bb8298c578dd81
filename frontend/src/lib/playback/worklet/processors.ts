// The worklet module the page loads: every processor it registers.
import './soundtouch-processor';
import './stem-player-processor';
