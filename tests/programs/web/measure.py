"""Plays the whole show in headless chromium and reports what the page measured.

    tests/programs/web/measure.py SITE_FOLDER [SCREENSHOT_FOLDER]

Prints, as JSON: the main thread's time per display refresh in each scene
(mean, 95th percentile, largest), the sound's latency from a write's
machine time to its being heard, whether the worklet ever ran dry, and the
machine's own figures. With a folder, keeps a screenshot of the page a few
seconds into each scene.
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))] if values else None


def main():
    site = browser.Site(sys.argv[1])
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    driver = browser.open_browser(1280, 1024)
    try:
        driver.get(site.url)
        while not driver.execute_script('return !!(window.Module && Module._seedsprout_run)'):
            time.sleep(0.1)
        if shots:
            os.makedirs(shots, exist_ok=True)
            driver.save_screenshot(os.path.join(shots, '0-prompt.png'))
        ActionChains(driver).send_keys(' ').perform()
        seen, index = {}, 0
        while not driver.execute_script('return seedsprout.ended'):
            steps = driver.execute_script('return seedsprout.steps')
            if steps:
                last = steps[-1]
                key = (len(steps), last['name'])
                now = driver.execute_script('return performance.now() - seedsprout.startMs')
                delay = 300 if last['name'] == 'ZoomOutScene' else 2500  # the zoom-out lasts 0.7 s
                if key not in seen and now - last['atMs'] > delay and shots and last['name'] != 'Shutdown':
                    seen[key] = True
                    index += 1
                    driver.save_screenshot(os.path.join(shots, f'{index}-{last["name"]}.png'))
            time.sleep(0.25)
        if shots:
            driver.save_screenshot(os.path.join(shots, f'{index + 1}-end.png'))
        state = driver.execute_script('return {frameTimes: seedsprout.frameTimes, presentTimes: seedsprout.presentTimes, audio: seedsprout.audio && '
                                      '{sampleRate: seedsprout.audio.sampleRate, cushionMs: seedsprout.audio.cushionMs,'
                                      ' baseLatencyMs: seedsprout.audio.baseLatencyMs,'
                                      ' outputLatencyMs: seedsprout.audio.outputLatencyMs,'
                                      ' dryQuanta: seedsprout.audio.dryQuanta, dryFrames: seedsprout.audio.dryFrames,'
                                      ' reports: seedsprout.audio.reports, peak: seedsprout.audio.peak,'
                                      ' latencies: seedsprout.audio.latencies}, stats: seedsprout.stats,'
                                      ' stdout: seedsprout.stdout, steps: seedsprout.steps}')
        scenes = {}
        for name, times in state['frameTimes'].items():
            times = times[5:]  # the first refreshes of a scene include its set-up
            if times:
                scenes[name] = {'refreshes': len(times), 'meanMs': round(sum(times) / len(times), 3),
                                'p95Ms': round(percentile(times, 0.95), 3), 'maxMs': round(max(times), 3)}
                shown = state['presentTimes'].get(name, [])[5:]
                if shown:
                    scenes[name]['displayMeanMs'] = round(sum(shown) / len(shown), 3)
        # The display's and the timer's rates on the page's clock, scene by scene.
        steps = state['steps']
        for i, (step, following) in enumerate(zip(steps, steps[1:])):
            seconds = (following['machineMs'] - step['machineMs']) / 1000
            if seconds > 0:
                scene = scenes.setdefault(step['name'] if step['name'] not in [s['name'] for s in steps[:i]]
                                          else step['name'] + '#2', {})
                scene['framesPerSecond'] = round((following['videoWrites'] - step['videoWrites']) / seconds, 3)
                scene['ticksPerSecond'] = round((following['ticks'] - step['ticks']) / seconds, 3)
                scene['retraceWakesLate'] = following['retraceWakesLate'] - step['retraceWakesLate']
        audio = state['audio']
        latencies = audio.pop('latencies')
        audio['latencyMs'] = {'median': round(percentile(latencies, 0.5), 2), 'min': round(min(latencies), 2),
                              'p99': round(percentile(latencies, 0.99), 2), 'max': round(max(latencies), 2),
                              'samples': len(latencies), 'first': [round(v, 2) for v in latencies[:5]],
                              'largestAt': latencies.index(max(latencies))} if latencies else None
        print(json.dumps({'scenes': scenes, 'audio': audio, 'machine': state['stats'], 'stdout': state['stdout'],
                          'steps': state['steps'], 'consoleErrors': browser.console_errors(driver)}, indent=1))
    finally:
        driver.quit()
        site.close()


if __name__ == '__main__':
    main()
